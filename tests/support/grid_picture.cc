/*
 * Draws each row's cells as UTF-8 and closes it with a bar, so blanks at the right edge stay
 * visible.
 */
#include "support/grid_picture.h"

#include "screen/cp437.h"

namespace vukro::testing {

std::string GridPicture(const CellGrid& grid, int firstRow, int lastRow) {
  std::string picture;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      picture += Cp437Utf8(grid.at(column, row).ch);
    }
    picture += "|\n";
  }
  return picture;
}

}  // namespace vukro::testing
