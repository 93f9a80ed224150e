#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vukro {

/// One 256-byte record of the two temporary files: a length byte, the
/// line's characters and zero filler.
struct LineSlot {
  static constexpr std::size_t kSize = 256;

  std::array<std::uint8_t, kSize> bytes{};

  /// The record of `line` (cut to 255 characters), filler zero.
  static LineSlot FromLine(std::string_view line);

  /// The line this record holds.
  std::string_view line() const {
    return {reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]};
  }
};

static_assert(sizeof(LineSlot) == LineSlot::kSize);

/// Reinterprets 256 bytes read from a record file as a slot view.
inline std::string_view SlotLine(const std::uint8_t* record) {
  return {reinterpret_cast<const char*>(record + 1), record[0]};
}

}  // namespace vukro
