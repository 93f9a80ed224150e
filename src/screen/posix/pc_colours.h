#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vukro {

/// The SGR parameters that show one PC colour on an ANSI terminal.
struct AnsiColour {
  int foreground;  ///< 30..37, or 90..97 for the bright half
  int background;  ///< 40..47, or 100..107 for the bright half
};

/// The 16 PC colours, indexed by PC colour number. The PC numbers blue as 1
/// and red as 4, the reverse of ANSI; 8..15 are the bright variants.
extern const std::array<AnsiColour, 16> kPcColours;

/// The SGR sequence that sets attribute byte `attr`: foreground bits 0-3,
/// background bits 4-6, blink bit 7. It starts from a reset, so nothing of
/// an earlier attribute survives.
std::string SgrForAttribute(std::uint8_t attr);

}  // namespace vukro
