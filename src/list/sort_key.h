#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace vukro {

/// The part of a line's TagKey that most comparisons need: its first 8
/// bytes, upper-cased, as one number (zero behind the key's end), and the
/// key's length.
struct SortKey {
  std::uint64_t prefix = 0;
  std::uint8_t length = 0;
};

/// The SortKey of `line` (at most 255 characters).
SortKey SortKeyOf(std::string_view line);

/// Compares the TagKeys of `lineA` and `lineB`, whose SortKeys are `a` and
/// `b`: by the prefixes, and only when they are equal by the rest.
std::strong_ordering CompareKeys(const SortKey& a, std::string_view lineA, const SortKey& b,
                                 std::string_view lineB);

}  // namespace vukro
