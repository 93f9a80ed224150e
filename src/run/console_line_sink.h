#pragma once

#include <string_view>

#include "list/line_sink.h"
#include "screen/console.h"
#include "screen/log_area.h"

namespace vukro {

/// A log shown on the screen: every line goes to the log area below the
/// frame, which scrolls on its own once full, so that the logo, the frame
/// and the bar stay whole. Keeps the terminal's row for output past the
/// screen below the lowest line.
class ConsoleLineSink : public LineSink {
 public:
  /// Writes to `console`, which must outlive the sink.
  explicit ConsoleLineSink(Console& console) : console_(console), area_(console) {}

  /// Adds `line` to the log area; it shows at the next Flush (or whatever
  /// else shows the console first).
  void WriteLine(std::string_view line, Here where = Here::current()) override;
  /// Shows what is not shown yet.
  void Flush(Here where = Here::current()) override;

  /// The row below the lowest line written so far; 0 before the first.
  int rowBelowLines() const { return area_.rowBelow(); }

 private:
  Console& console_;
  LogArea area_;
};

}  // namespace vukro
