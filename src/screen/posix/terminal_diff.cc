#include "screen/posix/terminal_diff.h"

#include <algorithm>

#include "screen/cp437.h"
#include "screen/posix/pc_colours.h"

namespace vukro {

namespace {

void AppendCursorPosition(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string TerminalDiff(const CellGrid* front, const CellGrid& back, Position cursor, bool utf8,
                         int columns, int rows) {
  const int shownColumns = std::clamp(columns, 0, kScreenColumns);
  const int shownRows = std::clamp(rows, 0, kScreenRows);
  std::string cells;
  int attr = -1;  // what the terminal's colours are set to, -1: not known
  // Where the terminal's cursor stands after the last glyph sent; 0 when
  // not known.
  int atColumn = 0;
  int atRow = 0;
  for (int row = 1; row <= shownRows; ++row) {
    for (int column = 1; column <= shownColumns; ++column) {
      const Cell& cell = back.at(column, row);
      if (front != nullptr && front->at(column, row) == cell) continue;
      if (column != atColumn || row != atRow) AppendCursorPosition(cells, column, row);
      if (cell.attr != attr) {
        cells += SgrForAttribute(cell.attr);
        attr = cell.attr;
      }
      if (utf8) {
        cells += Cp437Utf8(cell.ch);
      } else {
        cells += Cp437Ascii(cell.ch);
      }
      // In the terminal's last column the cursor stays put (line wrap is
      // off while drawing), so its place is not column + 1.
      atColumn = column < columns ? column + 1 : 0;
      atRow = row;
    }
  }

  std::string out;
  if (front == nullptr) {
    out += "\x1b[0m\x1b[2J";  // the first picture starts from an empty terminal
  }
  if (!cells.empty()) {
    // Cursor hidden while drawing; line wrap off, so that a glyph in the
    // terminal's last column, the bottom-right one included, never wraps or
    // scrolls the terminal.
    out += "\x1b[?25l\x1b[?7l";
    out += cells;
    out += "\x1b[?7h";
  }
  if (shownColumns > 0 && shownRows > 0) {
    AppendCursorPosition(out, std::min(cursor.column, shownColumns),
                         std::min(cursor.row, shownRows));
  }
  if (!cells.empty()) out += "\x1b[?25h";
  return out;
}

}  // namespace vukro
