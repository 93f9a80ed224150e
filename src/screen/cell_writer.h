#pragma once

#include <string_view>

#include "screen/console.h"

namespace vukro {

/// Stores `text` into the cells from (column, row) on in colour fg on bg,
/// running on into the next row past column 80. In the DOS flavour the
/// cursor and currentAttr stay as they were and control bytes show as
/// glyphs; in the OS/2 flavour it is MoveCursor + currentAttr + WriteText.
void CellWrite(Console& console, int column, int row, int fg, int bg, std::string_view text);

/// CellWrite of `text` centred on the 80-column screen.
void CentredCellWrite(Console& console, int row, int fg, int bg, std::string_view text);

/// Writes `text` at the cursor in currentAttr, centred between `left` and
/// `right` on `row`.
void CentredWrite(Console& console, int left, int right, int row, std::string_view text);

/// The start column CentredCellWrite uses for a text of `length` bytes.
int CentredCellColumn(Rounding rounding, int length);
/// The start column CentredWrite uses.
int CentredWriteColumn(Rounding rounding, int left, int right, int length);

}  // namespace vukro
