#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace vukro::testing {

/// TagKeys as the tests state them, apart from the program's own rule, to
/// check the program's keys and orders against.

/// The part of `line` in front of the first `separator`, a..z upper-cased;
/// the whole line upper-cased when the separator does not occur.
std::string TagOf(std::string_view line, char separator);

/// The TagKey of a line: TagOf(line, ' ').
inline std::string TagKeyOf(std::string_view line) { return TagOf(line, ' '); }

/// Compares two keys byte by byte as unsigned values; a prefix sorts first.
std::strong_ordering CompareTagKeys(std::string_view a, std::string_view b);

}  // namespace vukro::testing
