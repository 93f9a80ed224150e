#include "list/record_file.h"

#include "platform/io_error.h"

namespace vukro {
namespace {
// Appends go out in writes of this size.
constexpr std::size_t kAppendBytes = 256 * RecordFile::kRecordSize;

off_t Offset(std::uint64_t record) { return static_cast<off_t>(record * RecordFile::kRecordSize); }
}  // namespace

off_t RecordFile::End(Here where) {
  if (end_ == kUnknownEnd) end_ = file_.Size(where);
  return end_;
}

void RecordFile::Recreate(Here where) {
  pending_.clear();
  end_ = kUnknownEnd;
  file_.Truncate(where);
  end_ = 0;
}

std::uint64_t RecordFile::RecordCount(Here where) {
  const auto bytes = static_cast<std::uint64_t>(End(where)) + pending_.size();
  return (bytes + kRecordSize - 1) / kRecordSize;
}

void RecordFile::Append(const std::uint8_t* record, Here where) {
  if (pending_.capacity() < kAppendBytes) pending_.reserve(kAppendBytes);
  pending_.insert(pending_.end(), record, record + kRecordSize);
  if (pending_.size() >= kAppendBytes) Flush(where);
}

void RecordFile::AppendLine(std::string_view line, Here where) {
  if (pending_.capacity() < kAppendBytes) pending_.reserve(kAppendBytes);
  const std::size_t at = pending_.size();
  pending_.resize(at + kRecordSize);  // the filler is zero
  PutSlotLine(line, pending_.data() + at);
  if (pending_.size() >= kAppendBytes) Flush(where);
}

void RecordFile::Flush(Here where) {
  if (pending_.empty()) return;
  const off_t end = End(where);
  end_ = kUnknownEnd;  // until the write has succeeded
  file_.WriteAt(pending_.data(), pending_.size(), end, where);
  end_ = end + static_cast<off_t>(pending_.size());
  pending_.clear();
}

void RecordFile::ReadRecords(std::uint64_t first, std::size_t count, std::uint8_t* out,
                             Here where) {
  const std::size_t size = count * kRecordSize;
  // Reads must see every append made so far; appends stay buffered while
  // reads keep to what is written.
  if (!pending_.empty() && Offset(first) + static_cast<off_t>(size) > End(where)) Flush(where);
  if (file_.ReadAt(out, size, Offset(first), where) != size) ThrowIoNumber(kShortRead, where);
}

}  // namespace vukro
