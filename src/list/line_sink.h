#pragma once

#include <string_view>

#include "platform/file.h"

namespace vukro {

/// Somewhere text lines go: a file, or the console when a log is shown on
/// the screen. A failure is located at the caller's line (`where`, left to
/// its default): the list and the log are written from several places.
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Takes `line`; its line end is the sink's business.
  void WriteLine(std::string_view line, Here where = Here::current()) { Put(line, where); }
  /// Writes out whatever is still held.
  void Flush(Here where = Here::current()) { PutHeld(where); }

 protected:
  /// What WriteLine does; `where` locates a failure.
  virtual void Put(std::string_view line, Here where) = 0;
  /// What Flush does.
  virtual void PutHeld(Here where) = 0;
};

}  // namespace vukro
