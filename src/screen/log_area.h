#pragma once

#include <string_view>

#include "screen/console.h"

namespace vukro {

/// The rows below the frame where lines shown on the screen go (the dropped
/// tags of "-l:" on the terminal): row 15 down to the last shown row but
/// one, so that the row below the last line is still on the screen. One line
/// a row; a line longer than 80 characters goes on over the next rows. Once
/// the area is full, only its rows scroll up. The cells are stored straight:
/// the cursor, the logo, the frame and the bar stay as they are, and the
/// lines show at the console's next Present.
class LogArea {
 public:
  /// The area's first row: one blank row below the frame.
  static constexpr int kFirstRow = 15;

  /// An empty area on `console`, which must outlive it; its size follows
  /// the rows the console shows.
  explicit LogArea(Console& console);

  /// Shows `line` on the next rows of the area in currentAttr; every byte
  /// is shown as its glyph.
  void AddLine(std::string_view line);
  /// The row below the last line shown; 0 before the first line.
  int rowBelow() const { return rowBelow_; }
  /// The area's last row.
  int lastRow() const { return lastRow_; }

 private:
  Console& console_;
  int lastRow_;
  int rowBelow_ = 0;
};

}  // namespace vukro
