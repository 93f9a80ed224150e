/*
 * Places text on the console at a given or computed column. Centring counts in half columns and
 * rounds by the console's flavour before handing over to a write. The same flavour decides whether
 * a cell write goes straight to the grid or through cursor and currentAttr.
 */
#include "screen/cell_writer.h"

#include <cstdint>

namespace vukro {
namespace {

/// Rounds `halves` / 2 to an integer by the build's rule.
int RoundHalves(int halves, Rounding rounding) {
  if (halves % 2 == 0) return halves / 2;
  // Division truncates towards zero, so negatives need their own form: -1 gives -1 here, not 0.
  const int floor = halves >= 0 ? halves / 2 : -((1 - halves) / 2);
  const int ceil = floor + 1;
  // For 77 halves, 38.5, this gives 38 and the line below 39.
  if (rounding == Rounding::kHalfToEven) return floor % 2 == 0 ? floor : ceil;
  return halves > 0 ? ceil : floor;  // a half goes away from zero
}

}  // namespace

int CentredCellColumn(Rounding rounding, int length) {
  // 41 - n/2, in halves: 82 - n.
  return RoundHalves(82 - length, rounding);
}

int CentredWriteColumn(Rounding rounding, int left, int right, int length) {
  const int half = RoundHalves(static_cast<std::uint16_t>(right - left), rounding);
  // An empty text gives -1 halves: lead is -1 away from zero, 0 to even.
  const int lead = RoundHalves(static_cast<std::int16_t>(length - 1), rounding);
  return left + half - lead;
}

void CellWrite(Console& console, int column, int row, int fg, int bg, std::string_view text) {
  if (console.flavour().cellWriteStoresDirectly) {
    if (text.empty()) return;
    const auto attr = static_cast<std::uint8_t>(fg + 16 * bg);
    int cell = (row - 1) * kScreenColumns + (column - 1);
    for (char ch : text) {
      // Nothing scrolls: cells past the last one are dropped.
      if (cell >= 0 && cell < kScreenColumns * kScreenRows) {
        console.StoreCell(cell, Cell{static_cast<std::uint8_t>(ch), attr});
      }
      ++cell;
    }
    console.Present();
    return;
  }
  console.MoveCursor(column, row);
  std::uint8_t attr = static_cast<std::uint8_t>(fg % 16) | static_cast<std::uint8_t>((bg % 8) << 4);
  // The low four bits are already in; a colour above 15 adds blink.
  if (fg > 15) attr |= 0x80;
  console.currentAttr = attr;
  console.WriteText(text);
}

void CentredCellWrite(Console& console, int row, int fg, int bg, std::string_view text) {
  const int column = CentredCellColumn(console.flavour().rounding, static_cast<int>(text.size()));
  // A text of 84 bytes gives column -1, kept as 255, which MoveCursor ignores.
  CellWrite(console, column & 0xFF, row, fg, bg, text);
}

void CentredWrite(Console& console, int left, int right, int row, std::string_view text) {
  const int column =
      CentredWriteColumn(console.flavour().rounding, left, right, static_cast<int>(text.size()));
  console.MoveCursor(column & 0xFF, row);
  console.WriteText(text);
}

}  // namespace vukro
