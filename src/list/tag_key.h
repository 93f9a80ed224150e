#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "list/short_string.h"

namespace vukro {

/// The byte of the spent mark: the full block of code page 437.
inline constexpr char kSpentByte = static_cast<char>(0xDB);
/// The one-character string that marks an emitted index record.
inline constexpr std::string_view kSpentMark{&kSpentByte, 1};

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

/// True when `text` is exactly the spent mark.
inline bool IsSpentMark(std::string_view text) { return text == kSpentMark; }

}  // namespace vukro
