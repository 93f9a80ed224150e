#include "list/record_file.h"

#include <algorithm>

#include "platform/io_error.h"

namespace vukro {
namespace {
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

void RecordFile::Append(const LineSlot& slot, Here where) {
  if (pending_.capacity() < appendBatch_ * kRecordSize) {
    pending_.reserve(appendBatch_ * kRecordSize);
  }
  pending_.insert(pending_.end(), slot.bytes.begin(), slot.bytes.end());
  if (pending_.size() >= appendBatch_ * kRecordSize) Flush(where);
}

void RecordFile::Flush(Here where) {
  if (pending_.empty()) return;
  const off_t end = End(where);
  end_ = kUnknownEnd;  // until the write has succeeded
  file_.WriteAt(pending_.data(), pending_.size(), end, where);
  end_ = end + static_cast<off_t>(pending_.size());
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
  const off_t end = End(where);
  end_ = kUnknownEnd;  // until the write has succeeded
  file_.WriteAt(data, count * kRecordSize, Offset(first), where);
  end_ = std::max(end, Offset(first) + static_cast<off_t>(count * kRecordSize));
}

}  // namespace vukro
