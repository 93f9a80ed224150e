#pragma once

#include <string>

#include "screen/cell_grid.h"

namespace vukro::testing {

/// Rows first..last of `grid` as UTF-8 text, one line per row with a "|" at
/// the right edge, to print in a failure message or to look at.
std::string GridPicture(const CellGrid& grid, int firstRow = 1, int lastRow = kScreenRows);

}  // namespace vukro::testing
