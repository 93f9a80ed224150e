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

  /// The row below the lowest line written so far; 0 before the first.
  int rowBelowLines() const { return area_.rowBelow(); }

 private:
  /// Adds `line` to the log area; it shows at the next Flush (or whatever
  /// else shows the console first).
  void Put(std::string_view line, Here where) override;
  /// Shows what is not shown yet.
  void PutHeld(Here where) override;

  Console& console_;
  LogArea area_;
};

}  // namespace vukro
