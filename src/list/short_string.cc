#include "list/short_string.h"

#include <algorithm>
#include <cstring>

namespace vukro {

ShortString::ShortString(std::string_view text) { Assign(text); }

void ShortString::Assign(std::string_view text) {
  length_ = 0;
  Append(text);
}

void ShortString::Append(std::string_view text) {
  const std::size_t room = kCapacity - length_;
  const std::size_t count = std::min(room, text.size());
  // An empty view may have no data at all, and memcpy must not see a null
  // pointer even for no bytes.
  if (count == 0) return;
  std::memcpy(chars_.data() + length_, text.data(), count);
  length_ = static_cast<std::uint8_t>(length_ + count);
}

void ShortString::Append(char ch) {
  if (length_ < kCapacity) chars_[length_++] = static_cast<std::uint8_t>(ch);
}

void ShortString::DropFront(std::size_t count) {
  if (count >= length_) {
    length_ = 0;
    return;
  }
  std::memmove(chars_.data(), chars_.data() + count, length_ - count);
  length_ = static_cast<std::uint8_t>(length_ - count);
}

}  // namespace vukro
