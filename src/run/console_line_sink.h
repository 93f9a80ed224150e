#pragma once

#include <string_view>

#include "list/line_sink.h"
#include "screen/console.h"

namespace vukro {

/// A log shown on the screen: every line is written at the console's cursor
/// as WriteLine writes it, wrapping and scrolling the 80 x 25 cells as the
/// PC's teletype output does, so that the cells stay what the terminal shows.
class ConsoleLineSink : public LineSink {
 public:
  /// Writes to `console`, which must outlive the sink.
  explicit ConsoleLineSink(Console& console) : console_(console) {}

  /// WriteLine(line) on the console: the line, then CR and LF.
  void WriteLine(std::string_view line, Here where = Here::current()) override;
  /// Shows what is not shown yet.
  void Flush(Here where = Here::current()) override;

  /// The row below the lowest line written so far; 0 before the first.
  int rowBelowLines() const { return rowBelowLines_; }

 private:
  Console& console_;
  int rowBelowLines_ = 0;
};

}  // namespace vukro
