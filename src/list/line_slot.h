#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/short_string.h"

namespace vukro {

/// One 256-byte record of the two temporary files: a length byte, the
/// line's characters and zero filler. A spent slot holds the spent mark as
/// its text and, so that it cannot be mistaken for a line that is just the
/// mark, a note in its last filler byte that no real line's filler carries.
struct LineSlot {
  static constexpr std::size_t kSize = 256;

  std::array<std::uint8_t, kSize> bytes{};

  /// The record of `line` (cut to 255 characters), filler zero.
  static LineSlot FromLine(std::string_view line);
  /// The record that replaces an emitted line in the index file.
  static LineSlot Spent();

  /// The line this record holds.
  std::string_view line() const {
    return {reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]};
  }
  /// True for a record written by Spent(), false for every line's record.
  bool IsSpent() const;
};

static_assert(sizeof(LineSlot) == LineSlot::kSize);

/// Reinterprets 256 bytes read from a record file as a slot view.
inline std::string_view SlotLine(const std::uint8_t* record) {
  return {reinterpret_cast<const char*>(record + 1), record[0]};
}

/// True when the 256 bytes at `record` are a spent slot.
bool SlotIsSpent(const std::uint8_t* record);

}  // namespace vukro
