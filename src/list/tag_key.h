#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "list/short_string.h"

namespace vukro {

/// a..z become A..Z; every other byte, accented letters included, stays.
constexpr char UpperChar(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

/// `text` with UpperChar applied to every byte; the length never changes.
ShortString UpperCased(std::string_view text);

/// The part of `line` in front of the first `separator`, upper-cased; the
/// whole line upper-cased when the separator does not occur.
ShortString TagOf(std::string_view line, char separator);

/// The TagKey of a line: TagOf(line, ' ').
inline ShortString TagKeyOf(std::string_view line) { return TagOf(line, ' '); }

/// Compares two keys byte by byte as unsigned values; a prefix sorts first.
std::strong_ordering CompareTagKeys(std::string_view a, std::string_view b);

}  // namespace vukro
