#include "list/line_slot.h"

#include <algorithm>

#include "list/short_string.h"

namespace vukro {

LineSlot LineSlot::FromLine(std::string_view line) {
  LineSlot slot;
  const std::size_t length = std::min(line.size(), ShortString::kCapacity);
  slot.bytes[0] = static_cast<std::uint8_t>(length);
  // copy_n, not memcpy: an empty view may have no data at all.
  std::copy_n(line.data(), length, slot.bytes.begin() + 1);
  return slot;
}

}  // namespace vukro
