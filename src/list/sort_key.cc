#include "list/sort_key.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "list/tag_key.h"

namespace vukro {
namespace {
constexpr std::size_t kPrefixBytes = 8;

std::uint8_t UpperByte(char ch) { return static_cast<std::uint8_t>(UpperChar(ch)); }
}  // namespace

SortKey SortKeyOf(std::string_view line) {
  assert(line.size() <= 255);
  const std::size_t length = std::min(line.find(' '), line.size());
  SortKey key;
  key.length = static_cast<std::uint8_t>(length);
  for (std::size_t i = 0; i < kPrefixBytes; ++i) {
    key.prefix <<= 8;
    if (i < length) key.prefix |= UpperByte(line[i]);
  }
  return key;
}

std::strong_ordering CompareKeys(const SortKey& a, std::string_view lineA, const SortKey& b,
                                 std::string_view lineB) {
  if (a.prefix != b.prefix) return a.prefix <=> b.prefix;
  // Equal prefixes: the first min(8, shorter length) bytes are equal, and so
  // are the zeros that pad a short key and the bytes the other key has there.
  const std::size_t common = std::min(a.length, b.length);
  for (std::size_t i = kPrefixBytes; i < common; ++i) {
    const std::uint8_t ca = UpperByte(lineA[i]);
    const std::uint8_t cb = UpperByte(lineB[i]);
    if (ca != cb) return ca <=> cb;
  }
  return a.length <=> b.length;
}

}  // namespace vukro
