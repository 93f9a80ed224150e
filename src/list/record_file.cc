#include "list/record_file.h"

#include "platform/io_error.h"

namespace vukro {
namespace {
// Appends gather up to this many records before they go out in one write.
constexpr std::size_t kAppendBatch = 256;

off_t Offset(std::uint64_t record) { return static_cast<off_t>(record * RecordFile::kRecordSize); }
}  // namespace

void RecordFile::Recreate(Here where) {
  pending_.clear();
  file_.Truncate(where);
}

std::uint64_t RecordFile::RecordCount(Here where) {
  const auto bytes = static_cast<std::uint64_t>(file_.Size(where)) + pending_.size();
  return (bytes + kRecordSize - 1) / kRecordSize;
}

void RecordFile::Append(const LineSlot& slot, Here where) {
  if (pending_.capacity() == 0) pending_.reserve(kAppendBatch * kRecordSize);
  pending_.insert(pending_.end(), slot.bytes.begin(), slot.bytes.end());
  if (pending_.size() >= kAppendBatch * kRecordSize) Flush(where);
}

void RecordFile::Flush(Here where) {
  if (pending_.empty()) return;
  const off_t end = file_.Size(where);
  file_.WriteAt(pending_.data(), pending_.size(), end, where);
  pending_.clear();
}

void RecordFile::ReadRecord(std::uint64_t k, LineSlot& slot, Here where) {
  ReadRecords(k, 1, slot.bytes.data(), where);
}

void RecordFile::WriteRecord(std::uint64_t k, const LineSlot& slot, Here where) {
  WriteRecords(k, 1, slot.bytes.data(), where);
}

void RecordFile::ReadRecords(std::uint64_t first, std::size_t count, std::uint8_t* out,
                             Here where) {
  // Reads must see every append made so far.
  Flush(where);
  const std::size_t size = count * kRecordSize;
  if (file_.ReadAt(out, size, Offset(first), where) != size) ThrowIoNumber(kShortRead, where);
}

void RecordFile::WriteRecords(std::uint64_t first, std::size_t count, const std::uint8_t* data,
                              Here where) {
  Flush(where);
  file_.WriteAt(data, count * kRecordSize, Offset(first), where);
}

}  // namespace vukro
