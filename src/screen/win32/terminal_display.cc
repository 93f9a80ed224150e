// The Windows console backend of the screen: the cells go to the console
// buffer as they are, each a UTF-16 glyph and the PC attribute byte, whose
// colour bits the console shares.
#include "screen/terminal_display.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/win32/console_session.h"
#include "screen/cp437.h"

namespace vukro {
namespace {

const std::array<wchar_t, 256>& Glyphs() {
  static const std::array<wchar_t, 256> glyphs = [] {
    std::array<wchar_t, 256> table{};
    for (int i = 0; i < 256; ++i)
      table[i] = static_cast<wchar_t>(Cp437CodePoint(static_cast<std::uint8_t>(i)));
    return table;
  }();
  return glyphs;
}

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalSession& terminal) : terminal_(terminal) {}

// Diff, the terminal's escape sequences, has no use here: this backend
// never sends any.

void TerminalDisplay::Present(const CellGrid& grid, Position cursor) {
  const ConsoleHandles console = ActiveConsole();
  if (console.output == INVALID_HANDLE_VALUE) return;
  const ConsoleDrawing drawing;
  MarkConsoleChanged();
  const int columns = std::clamp(terminal_.columns(), 1, kScreenColumns);
  const int rows = std::clamp(terminal_.rows(), 1, kScreenRows);
  const auto& glyphs = Glyphs();
  std::vector<CHAR_INFO> span;
  for (int row = 1; row <= rows; ++row) {
    // Only the stretch of the row from its first to its last changed cell.
    int first = 0;
    int last = 0;
    for (int column = 1; column <= columns; ++column) {
      if (painted_ && front_.at(column, row) == grid.at(column, row)) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first == 0) continue;
    span.clear();
    for (int column = first; column <= last; ++column) {
      const Cell& cell = grid.at(column, row);
      CHAR_INFO info{};
      info.Char.UnicodeChar = glyphs[cell.ch];
      info.Attributes = cell.attr;
      span.push_back(info);
    }
    const auto left = static_cast<SHORT>(console.origin.X + first - 1);
    const auto top = static_cast<SHORT>(console.origin.Y + row - 1);
    SMALL_RECT area{left, top, static_cast<SHORT>(console.origin.X + last - 1), top};
    WriteConsoleOutputW(console.output, span.data(), COORD{static_cast<SHORT>(span.size()), 1},
                        COORD{0, 0}, &area);
  }
  SetConsoleCursorPosition(
      console.output,
      COORD{static_cast<SHORT>(console.origin.X + std::min(cursor.column, columns) - 1),
            static_cast<SHORT>(console.origin.Y + std::min(cursor.row, rows) - 1)});
  front_ = grid;
  painted_ = true;
}

void TerminalDisplay::Bell() {
  const ConsoleHandles console = ActiveConsole();
  DWORD written = 0;
  if (console.output != INVALID_HANDLE_VALUE)
    WriteConsoleW(console.output, L"\a", 1, &written, nullptr);
}

}  // namespace vukro
