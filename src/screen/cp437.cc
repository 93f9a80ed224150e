#include "screen/cp437.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <utility>

namespace vukro {

namespace {
// The glyph of every byte, 16 bytes a line. Byte 255 is a no-break space.
constexpr std::array<std::string_view, 256> kUtf8Glyphs = {
    " ", "☺", "☻",  "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫", "☼",         // 0_
    "►", "◄", "↕",  "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟",  "↔", "▲", "▼",         // 1_
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",         // 2_
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",         // 3_
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",         // 4_
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",         // 5_
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",         // 6_
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~", "⌂",         // 7_
    "Ç", "ü", "é",  "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î",  "ì", "Ä", "Å",         // 8_
    "É", "æ", "Æ",  "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£",  "¥", "₧", "ƒ",         // 9_
    "á", "í", "ó",  "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«", "»",         // A_
    "░", "▒", "▓",  "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜", "╛", "┐",         // B_
    "└", "┴", "┬",  "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",  "═", "╬", "╧",         // C_
    "╨", "╤", "╥",  "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄",  "▌", "▐", "▀",         // D_
    "α", "ß", "Γ",  "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",  "φ", "ε", "∩",         // E_
    "≡", "±", "≥",  "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■", "\xc2\xa0",  // F_
};

// Look-alikes in the same order: blocks and squares become "#", box lines
// "-", "|" or "+", accented letters their base letter.
constexpr std::string_view kAsciiGlyphs =
    " oOv***.#o#mfdd*"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>\?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao\?--//!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpEsutFOOd8fen"
    "=+><()/~o..vn2# ";

constexpr char kNoGlyph = '?';

// The code point of a valid UTF-8 sequence at the start of `text`, and its
// length; length 0 for an invalid start (overlong, surrogate, cut short).
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // The lead byte gives the length, its payload bits and the lowest code
  // point that needs that length.
  std::size_t length = 4;
  char32_t point = lead & 0x07u;
  char32_t lowest = 0x10000;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead < 0xF0 || lead > 0xF4) {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {0, 0};
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

// Code point to byte for every glyph of the table, sorted by code point.
// Byte 0 is left out (space is byte 32), and so are the bytes WriteText acts
// on instead of showing them: bell, backspace, line feed, carriage return.
using GlyphIndex = std::array<std::pair<char32_t, std::uint8_t>, 256 - 5>;

GlyphIndex BuildGlyphIndex() {
  GlyphIndex index{};
  std::size_t n = 0;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;
    index[n++] = {DecodeUtf8(kUtf8Glyphs[static_cast<std::size_t>(byte)]).first,
                  static_cast<std::uint8_t>(byte)};
  }
  std::sort(index.begin(), index.end());
  return index;
}

char Cp437Of(char32_t point) {
  const std::uint8_t byte = Cp437ByteOfGlyph(point);
  return byte == 0 ? kNoGlyph : static_cast<char>(byte);
}

void AppendFromUtf8(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto [point, length] = DecodeUtf8(text);
    out += length == 0 ? kNoGlyph : Cp437Of(point);
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
}

// Decodes in the program's locale. wchar_t holds Unicode code points in the
// C libraries this builds with (__STDC_ISO_10646__).
void AppendFromLocale(std::string& out, std::string_view text) {
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
        length == 0) {
      out += kNoGlyph;
      text.remove_prefix(1);
      state = std::mbstate_t{};
      continue;
    }
    out += Cp437Of(static_cast<char32_t>(wide));
    text.remove_prefix(length);
  }
}

}  // namespace

std::string Cp437FromText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  if (utf8) {
    AppendFromUtf8(out, text);
  } else {
    AppendFromLocale(out, text);
  }
  return out;
}

std::string_view Cp437Utf8(std::uint8_t byte) { return kUtf8Glyphs[byte]; }

char32_t Cp437CodePoint(std::uint8_t byte) { return DecodeUtf8(kUtf8Glyphs[byte]).first; }

std::uint8_t Cp437ByteOfGlyph(char32_t point) {
  static const GlyphIndex index = BuildGlyphIndex();
  const auto found =
      std::lower_bound(index.begin(), index.end(), std::make_pair(point, std::uint8_t{0}));
  if (found == index.end() || found->first != point) return 0;
  return found->second;
}

char Cp437Ascii(std::uint8_t byte) { return kAsciiGlyphs[byte]; }

}  // namespace vukro
