#include "list/tag_key.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vukro {

ShortString UpperCased(std::string_view text) {
  text = text.substr(0, ShortString::kCapacity);
  std::array<char, ShortString::kCapacity> upper;
  std::transform(text.begin(), text.end(), upper.begin(), UpperChar);
  return ShortString(std::string_view(upper.data(), text.size()));
}

ShortString TagOf(std::string_view line, char separator) {
  const std::size_t end = line.find(separator);
  return UpperCased(end == std::string_view::npos ? line : line.substr(0, end));
}

std::strong_ordering CompareTagKeys(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp compares as unsigned char, which is the order keys need.
  const int diff = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (diff != 0) return diff < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

}  // namespace vukro
