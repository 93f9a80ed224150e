/*
 * Upper-cases whole texts and tag keys byte by byte through UpperChar.
 */
#include "list/tag_key.h"

#include <array>
#include <cassert>

namespace vukro {

ShortString UpperCased(std::string_view text) {
  // Cut first, since a longer text would overrun `upper`.
  text = text.substr(0, ShortString::kCapacity);
  std::array<char, ShortString::kCapacity> upper;
  std::transform(text.begin(), text.end(), upper.begin(), UpperChar);
  return ShortString(std::string_view(upper.data(), text.size()));
}

std::size_t TagKeyInto(std::string_view line, char* out) {
  assert(line.size() <= ShortString::kCapacity);
  const std::size_t length = TagKeyLength(line);
  // "ab cd" writes AB and returns 2; a leading space gives 0.
  std::transform(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(length), out, UpperChar);
  return length;
}

}  // namespace vukro
