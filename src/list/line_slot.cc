#include "list/line_slot.h"

#include <cstring>

#include "list/tag_key.h"

namespace vukro {
namespace {
// Position and value of the note that tells a spent slot from the line that
// is just the mark: a line's filler is always zero.
constexpr std::size_t kSpentNoteOffset = LineSlot::kSize - 1;
constexpr std::uint8_t kSpentNote = 0xDB;
}  // namespace

LineSlot LineSlot::FromLine(std::string_view line) {
  LineSlot slot;
  const std::size_t length =
      line.size() < ShortString::kCapacity ? line.size() : ShortString::kCapacity;
  slot.bytes[0] = static_cast<std::uint8_t>(length);
  std::memcpy(slot.bytes.data() + 1, line.data(), length);
  return slot;
}

LineSlot LineSlot::Spent() {
  LineSlot slot = FromLine(kSpentMark);
  slot.bytes[kSpentNoteOffset] = kSpentNote;
  return slot;
}

bool SlotIsSpent(const std::uint8_t* record) {
  return record[0] == 1 && record[1] == 0xDB && record[kSpentNoteOffset] == kSpentNote;
}

bool LineSlot::IsSpent() const { return SlotIsSpent(bytes.data()); }

}  // namespace vukro
