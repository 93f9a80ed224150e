#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "list/line_slot.h"
#include "platform/file.h"

namespace vukro {

/// A headerless file of 256-byte LineSlot records; record k starts at byte
/// 256 * k. Every failing operation throws IoError; a record read short is
/// error 100. The passes call these from many places: a failure is located
/// at the caller's line (`where`, left to its default).
class RecordFile {
 public:
  /// Bytes per record.
  static constexpr std::size_t kRecordSize = LineSlot::kSize;

  RecordFile() = default;
  /// Takes over an open, readable and writable descriptor.
  explicit RecordFile(File file) : file_(std::move(file)) {}

  /// The open file; whoever writes through it past the records makes the
  /// file's end unknown to this object again.
  File& file() {
    end_ = kUnknownEnd;
    return file_;
  }
  bool is_open() const { return file_.is_open(); }

  /// Empties the file; appends not yet written are dropped.
  void Recreate(Here where = Here::current());
  /// The number of records, appends not yet written included; a partial
  /// record at the end counts, so that reading it fails as a short read.
  std::uint64_t RecordCount(Here where = Here::current());

  /// Appends the 256 bytes at `record` behind the last record, through a
  /// buffer of 64 KiB.
  void Append(const std::uint8_t* record, Here where = Here::current());
  /// Appends the LineSlot of `line` (cut to 255 characters, zero filler)
  /// behind the last record, through the buffer.
  void AppendLine(std::string_view line, Here where = Here::current());
  /// Writes out the buffered appends.
  void Flush(Here where = Here::current());

  /// Reads `count` records from record `first` on into `out` (count * 256
  /// bytes) with one large read; error 100 when the file ends first.
  void ReadRecords(std::uint64_t first, std::size_t count, std::uint8_t* out,
                   Here where = Here::current());

 private:
  static constexpr off_t kUnknownEnd = -1;

  /// The file's size in bytes, asked of the system only when not known.
  off_t End(Here where);

  File file_;
  std::vector<std::uint8_t> pending_;
  // The file's size as this object last wrote or learnt it: appends need it
  // for every write, and asking the system each time costs a call.
  off_t end_ = kUnknownEnd;
};

}  // namespace vukro
