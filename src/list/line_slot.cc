#include "list/line_slot.h"

#include <algorithm>

namespace vukro {

void PutSlotLine(std::string_view line, std::uint8_t* record) {
  const std::size_t length = std::min(line.size(), LineSlot::kSize - 1);
  record[0] = static_cast<std::uint8_t>(length);
  // copy_n, not memcpy: an empty view may have no data at all.
  std::copy_n(line.data(), length, record + 1);
}

}  // namespace vukro
