#pragma once

#include <string_view>

#include "platform/file.h"

namespace vukro {

/// Somewhere text lines go: a file, or the console when a log is shown on
/// the screen.
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Takes `line`; its line end is the sink's business.
  virtual void WriteLine(std::string_view line, Here where = Here::current()) = 0;
  /// Writes out whatever is still held.
  virtual void Flush(Here where = Here::current()) = 0;
};

}  // namespace vukro
