#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vukro {

/// The glyph of code page 437 byte `byte` as the UTF-8 bytes of one code
/// point; byte 0 is a blank, as on the PC screen.
std::string_view Cp437Utf8(std::uint8_t byte);

/// The Unicode code point that the glyph of `byte` shows (all in the basic
/// plane).
char32_t Cp437CodePoint(std::uint8_t byte);

/// The code page 437 byte whose glyph is `point`; 0 when none is. Bell,
/// backspace, line feed and carriage return are never the answer: text that
/// holds their glyphs is shown, not acted on.
std::uint8_t Cp437ByteOfGlyph(char32_t point);

/// A printable ASCII character that looks like the glyph of `byte`, for
/// terminals whose locale is not UTF-8.
char Cp437Ascii(std::uint8_t byte);

/// `text` from outside the program (in UTF-8 when `utf8`, else in the
/// locale's multibyte encoding) as code page 437 bytes for WriteText: each
/// character that has a glyph there becomes its byte; any other character,
/// every control character among them, and every byte that is no valid
/// character become "?".
std::string Cp437FromText(std::string_view text, bool utf8);

}  // namespace vukro
