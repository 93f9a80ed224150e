/*
 * Cuts and orders tag keys for tests. Upper-casing touches a..z only and ignores the locale, so
 * other bytes keep their value and their place in the order.
 */
#include "support/tag_keys.h"

#include <algorithm>
#include <cstring>

namespace vukro::testing {

std::string TagOf(std::string_view line, char separator) {
  std::string tag(line.substr(0, line.find(separator)));
  for (char& ch : tag) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return tag;
}

std::strong_ordering CompareTagKeys(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp compares as unsigned char, which is the order keys need.
  const int diff = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (diff != 0) return diff < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // The common part is equal, so length decides: "AB" against "ABC" compares two bytes, then 2 < 3
  // gives less.
  return a.size() <=> b.size();
}

}  // namespace vukro::testing
