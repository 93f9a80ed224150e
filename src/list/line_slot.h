#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vukro {

/// The line held by the 256-byte record at `record`: a length byte, then
/// the line's characters.
inline std::string_view SlotLine(const std::uint8_t* record) {
  return {reinterpret_cast<const char*>(record + 1), record[0]};
}

/// Writes the length byte and the characters of `line` (cut to 255) to the
/// record at `record`; the bytes behind them, the filler, are left as they are.
void PutSlotLine(std::string_view line, std::uint8_t* record);

/// One 256-byte record of the two temporary files: a length byte, the
/// line's characters and zero filler.
struct LineSlot {
  static constexpr std::size_t kSize = 256;

  std::array<std::uint8_t, kSize> bytes{};

  /// The record of `line` (cut to 255 characters), filler zero.
  static LineSlot FromLine(std::string_view line) {
    LineSlot slot;
    PutSlotLine(line, slot.bytes.data());
    return slot;
  }

  /// The line this record holds.
  std::string_view line() const { return SlotLine(bytes.data()); }
};

static_assert(sizeof(LineSlot) == LineSlot::kSize);

}  // namespace vukro
