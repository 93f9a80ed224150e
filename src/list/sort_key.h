#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace vukro {

/// The part of a line's TagKey that most comparisons need: its first 8
/// bytes, upper-cased, as one number (zero behind the key's end), the next
/// 8 bytes likewise, and the key's length.
struct SortKey {
  std::uint64_t prefix = 0;
  std::uint64_t next = 0;
  std::uint8_t length = 0;
};

/// The SortKey of `line` (at most 255 characters).
SortKey SortKeyOf(std::string_view line);

/// CompareKeys for keys whose first 16 bytes are equal: the bytes behind them.
std::strong_ordering CompareKeyTails(const SortKey& a, std::string_view lineA, const SortKey& b,
                                     std::string_view lineB);

/// Compares the TagKeys of `lineA` and `lineB`, whose SortKeys are `a` and
/// `b`: by the prefixes, then by the next 8 bytes, and only when those are
/// equal too by the rest.
inline std::strong_ordering CompareKeys(const SortKey& a, std::string_view lineA, const SortKey& b,
                                        std::string_view lineB) {
  if (a.prefix != b.prefix) return a.prefix <=> b.prefix;
  if (a.next != b.next) return a.next <=> b.next;
  return CompareKeyTails(a, lineA, b, lineB);
}

}  // namespace vukro
