/*
 * Scrolls a band of rows and reads characters back out, both over one row-after-row array.
 */
#include "screen/cell_grid.h"

#include <algorithm>

namespace vukro {

void CellGrid::ScrollUp(std::uint8_t attr, int firstRow, int lastRow) {
  const auto first = cells_.begin() + Index(1, firstRow);
  const auto end = cells_.begin() + Index(1, lastRow + 1);
  // Front to back, each cell is read before it is overwritten; a one-row band copies nothing.
  std::copy(first + kScreenColumns, end, first);
  std::fill(end - kScreenColumns, end, Cell{' ', attr});
}

std::string CellGrid::RowText(int row) const { return Text(1, kScreenColumns, row); }

std::string CellGrid::Text(int first, int last, int row) const {
  std::string text;
  for (int column = first; column <= last; ++column)
    text.push_back(static_cast<char>(at(column, row).ch));
  return text;
}

}  // namespace vukro
