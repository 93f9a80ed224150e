#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "list/short_string.h"

namespace vukro {

/// a..z become A..Z; every other byte, accented letters included, stays.
constexpr char UpperChar(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

/// `text` with UpperChar applied to every byte; the length never changes.
ShortString UpperCased(std::string_view text);

/// The length of the TagKey of `line`: the bytes in front of its first
/// space, all of them when it has none. The TagKey is those bytes with
/// UpperChar applied; every pass keys its lines by this rule.
constexpr std::size_t TagKeyLength(std::string_view line) {
  return std::min(line.find(' '), line.size());
}

/// Writes the TagKey of `line` (at most 255 characters) to `out`, which has
/// room for all of them; returns its length.
std::size_t TagKeyInto(std::string_view line, char* out);

}  // namespace vukro
