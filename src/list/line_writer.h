#pragma once

#include <string>
#include <string_view>

#include "list/line_sink.h"
#include "platform/file.h"

namespace vukro {

/// Writes text lines, each followed by CR LF, through a buffer. Nothing is
/// translated. A failed or short write throws IoError.
class LineWriter : public LineSink {
 public:
  /// Writes to `file`, which must outlive the writer.
  explicit LineWriter(File& file) : file_(file) {}

 private:
  /// Buffers `line` and CR LF.
  void Put(std::string_view line, Here where) override;
  /// Writes out what is buffered.
  void PutHeld(Here where) override;

  File& file_;
  std::string buffer_;
};

}  // namespace vukro
