#pragma once

#include <cstdint>

#include "list/line_slot.h"
#include "platform/posix_file.h"

namespace vukro {

/// A headerless file of 256-byte LineSlot records; record k starts at byte
/// 256 * k. Every failing operation throws IoError; a record read short is
/// error 100.
class RecordFile {
 public:
  RecordFile() = default;
  /// Takes over an open, readable and writable descriptor.
  explicit RecordFile(PosixFile file) : file_(std::move(file)) {}

  PosixFile& file() { return file_; }
  bool is_open() const { return file_.is_open(); }

  // The list helper fills in the record operations the passes need.

 private:
  PosixFile file_;
};

}  // namespace vukro
