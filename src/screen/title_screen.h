#pragma once

#include <array>
#include <string_view>

#include "screen/console.h"

namespace vukro {

/// The first row below the frame: where the cursor ends after a run that
/// showed no log, and where output past the screen begins.
inline constexpr int kRowBelowFrame = 14;

/// The eight rows of the block-letter logo, code page 437 bytes; rows 1-3
/// are 54 cells wide, rows 4-8 57 cells.
const std::array<std::string_view, 8>& LogoRows();

/// Clears the screen in currentAttr, draws the logo at column 11 of rows
/// 1..8 and `versionLabel` (21 characters) at (11, 8) in dark grey.
void DrawTitle(Console& console, std::string_view versionLabel);

/// DrawTitle, then the four-row frame on rows 10..13 around the status field
/// and the alphabet bar. Leaves currentAttr 15 and the cursor at (67, 13).
void DrawFrame(Console& console, std::string_view versionLabel);

}  // namespace vukro
