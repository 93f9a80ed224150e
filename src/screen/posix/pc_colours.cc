#include "screen/posix/pc_colours.h"

namespace vukro {

const std::array<AnsiColour, 16> kPcColours = {{
    {30, 40},   // 0 black
    {34, 44},   // 1 blue
    {32, 42},   // 2 green
    {36, 46},   // 3 cyan
    {31, 41},   // 4 red
    {35, 45},   // 5 magenta
    {33, 43},   // 6 brown
    {37, 47},   // 7 light grey
    {90, 100},  // 8 dark grey
    {94, 104},  // 9 light blue
    {92, 102},  // 10 light green
    {96, 106},  // 11 light cyan
    {91, 101},  // 12 light red
    {95, 105},  // 13 light magenta
    {93, 103},  // 14 yellow
    {97, 107},  // 15 white
}};

std::string SgrForAttribute(std::uint8_t attr) {
  std::string sgr = "\x1b[0;";
  sgr += std::to_string(kPcColours[attr & 0x0F].foreground);
  sgr += ';';
  // Bit 7 is blink on the PC, not intensity, so the background is one of
  // the eight dark colours.
  sgr += std::to_string(kPcColours[(attr >> 4) & 0x07].background);
  if ((attr & 0x80) != 0) sgr += ";5";
  sgr += 'm';
  return sgr;
}

}  // namespace vukro
