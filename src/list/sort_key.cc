#include "list/sort_key.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "list/tag_key.h"

namespace vukro {
namespace {
constexpr std::size_t kWordBytes = 8;
// Bytes the prefix and the next word of a SortKey hold.
constexpr std::size_t kKeyWordBytes = 2 * kWordBytes;
constexpr std::uint64_t kEachByte = 0x0101010101010101u;

/// UpperChar on each of the eight bytes of `word` at once. No byte carries
/// into its neighbour, so the byte order does not matter.
constexpr std::uint64_t UpperLanes(std::uint64_t word) {
  const std::uint64_t low7 = word & (0x7F * kEachByte);
  // Per byte, the high bit of `fromA` says "at least a", of `pastZ` "past z";
  // bytes from 0x80 up are left alone.
  const std::uint64_t fromA = low7 + (0x80 - 'a') * kEachByte;
  const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kEachByte;
  const std::uint64_t lower = fromA & ~pastZ & ~word & (0x80 * kEachByte);
  return word - (lower >> 2);  // 0x80 >> 2 is the 32 between a and A
}

/// True when UpperLanes gives, for every byte value in every place, what
/// UpperChar gives: the packed key follows the one tag-key rule.
constexpr bool UpperLanesFollowUpperChar() {
  for (unsigned first = 0; first < 256; ++first) {
    std::uint64_t word = 0;
    std::uint64_t upper = 0;
    for (unsigned place = 0; place < kWordBytes; ++place) {
      const auto byte = static_cast<char>((first + 37 * place) & 0xFF);
      word = word << 8 | static_cast<std::uint8_t>(byte);
      upper = upper << 8 | static_cast<std::uint8_t>(UpperChar(byte));
    }
    if (UpperLanes(word) != upper) return false;
  }
  return true;
}
static_assert(UpperLanesFollowUpperChar());

/// Eight bytes from `p` with UpperChar applied, as one number ordered as
/// the bytes are.
std::uint64_t UpperWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  word = UpperLanes(word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

std::uint8_t UpperByte(char ch) { return static_cast<std::uint8_t>(UpperChar(ch)); }

/// The key's bytes from `at` on, upper-cased, as one word: zero behind the
/// key's `length`.
std::uint64_t WordAt(std::string_view line, std::size_t at, std::size_t length) {
  if (at + kWordBytes <= length) return UpperWord(line.data() + at);
  std::uint64_t word = 0;
  for (std::size_t i = at; i < at + kWordBytes; ++i) {
    word <<= 8;
    if (i < length) word |= UpperByte(line[i]);
  }
  return word;
}
}  // namespace

SortKey SortKeyOf(std::string_view line) {
  assert(line.size() <= 255);
  const std::size_t length = TagKeyLength(line);
  SortKey key;
  key.length = static_cast<std::uint8_t>(length);
  key.prefix = WordAt(line, 0, length);
  key.next = WordAt(line, kWordBytes, length);
  return key;
}

std::strong_ordering CompareKeyTails(const SortKey& a, std::string_view lineA, const SortKey& b,
                                     std::string_view lineB) {
  assert(a.prefix == b.prefix && a.next == b.next);
  // The first min(16, shorter length) bytes are equal, and so are the zeros
  // that pad a short key and the bytes the other key has there.
  const std::size_t common = std::min(a.length, b.length);
  std::size_t i = kKeyWordBytes;
  for (; i + 8 <= common; i += 8) {
    const std::uint64_t wa = UpperWord(lineA.data() + i);
    const std::uint64_t wb = UpperWord(lineB.data() + i);
    if (wa != wb) return wa <=> wb;
  }
  for (; i < common; ++i) {
    const std::uint8_t ca = UpperByte(lineA[i]);
    const std::uint8_t cb = UpperByte(lineB[i]);
    if (ca != cb) return ca <=> cb;
  }
  return a.length <=> b.length;
}

}  // namespace vukro
