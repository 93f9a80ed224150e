#include "list/dedupe_pass.h"

#include <algorithm>
#include <array>

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {
namespace {
// Records read at a time: large reads, bounded memory.
constexpr std::size_t kReadBatch = 256;
}  // namespace

ShortString AlignedLine(std::string_view line, std::uint8_t width) {
  std::string_view description;
  if (const std::size_t space = line.find(' '); space != std::string_view::npos) {
    description = line.substr(space + 1);
  }
  // Only spaces lead the description away from the tag; a tab stays.
  while (!description.empty() && description.front() == ' ') description.remove_prefix(1);
  ShortString result = TagKeyOf(line);
  // Padding that would push the line past 255 characters is left out rather
  // than the description cut: one overlong TagKey must not strip the others'.
  if (std::max<std::size_t>(result.size(), width) + 1 + description.size() <=
      ShortString::kCapacity) {
    for (std::size_t i = result.size(); i < width; ++i) result.Append(' ');
  }
  result.Append(' ');
  result.Append(description);
  return result;
}

void WriteDeduped(RecordFile& sorted, LineWriter& list, LineSink* log, PassProgress& progress,
                  bool chaosMode, std::uint8_t tagWidth) {
  progress.StartPass("Dupes raus und neu schreiben", true);
  ShortString previous;
  std::array<std::uint8_t, kReadBatch * RecordFile::kRecordSize> batch;
  const std::uint64_t count = sorted.RecordCount();
  for (std::uint64_t first = 0; first < count; first += kReadBatch) {
    const std::size_t n = count - first < kReadBatch ? count - first : kReadBatch;
    sorted.ReadRecords(first, n, batch.data());
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view line = SlotLine(batch.data() + i * RecordFile::kRecordSize);
      ShortString key = TagKeyOf(line);
      if (!key.empty() && !(key == previous)) {
        if (chaosMode) {
          list.WriteLine(line);
        } else {
          list.WriteLine(AlignedLine(line, tagWidth).view());
        }
        progress.Report(key[0]);
      } else if (log != nullptr) {
        log->WriteLine(key.view());
      }
      previous = key;
    }
  }
  progress.FinishBar();
  list.Flush();
  if (log != nullptr) log->Flush();
}

}  // namespace vukro
