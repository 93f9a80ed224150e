#pragma once

#include <string>

#include "screen/cell_grid.h"

namespace vukro {

/// The bytes that take an ANSI terminal from showing `front` (null: nothing
/// known, the terminal is cleared first) to showing `back` with the cursor
/// at `cursor`: only changed cells, colours only when they change, glyphs as
/// UTF-8 when `utf8` or else as ASCII look-alikes. `columns` and `rows` clip
/// to the terminal's size.
std::string TerminalDiff(const CellGrid* front, const CellGrid& back, Position cursor, bool utf8,
                         int columns, int rows);

}  // namespace vukro
