#include "list/dedupe_pass.h"

#include <algorithm>
#include <array>

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {
namespace {
// Records read at a time: large reads, bounded memory.
constexpr std::size_t kReadBatch = 256;

using LineBuffer = std::array<char, ShortString::kCapacity>;

/// Writes AlignedLine(line, width) to `out`; returns its length.
std::size_t AlignInto(std::string_view line, std::uint8_t width, LineBuffer& out) {
  const std::size_t keyLength = TagKeyInto(line, out.data());
  std::string_view description;
  if (keyLength < line.size()) description = line.substr(keyLength + 1);
  // Only spaces lead the description away from the tag; a tab stays.
  while (!description.empty() && description.front() == ' ') description.remove_prefix(1);
  // Padding that would push the line past 255 characters is left out rather
  // than the description cut: one overlong TagKey must not strip the others'.
  std::size_t end = keyLength;
  if (std::max<std::size_t>(keyLength, width) + 1 + description.size() <= out.size()) {
    for (; end < width; ++end) out[end] = ' ';
  }
  if (end < out.size()) out[end++] = ' ';
  const std::size_t room = out.size() - end;
  const std::size_t taken = std::min(room, description.size());
  std::copy_n(description.begin(), taken, out.begin() + static_cast<std::ptrdiff_t>(end));
  return end + taken;
}

/// Reads `sorted` from its first record and calls `visit(line, key, survives)`
/// for each: a record survives when its TagKey is not empty and differs from
/// the one before it.
template <typename Visit>
void ForEachRecord(RecordFile& sorted, Visit visit) {
  // The TagKeys of this record and of the one before take turns in `keys`.
  std::array<LineBuffer, 2> keys;
  std::size_t current = 0;
  std::size_t previousLength = 0;
  std::array<std::uint8_t, kReadBatch * RecordFile::kRecordSize> batch;
  const std::uint64_t count = sorted.RecordCount();
  for (std::uint64_t first = 0; first < count; first += kReadBatch) {
    const std::size_t n = count - first < kReadBatch ? count - first : kReadBatch;
    sorted.ReadRecords(first, n, batch.data());
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view line = SlotLine(batch.data() + i * RecordFile::kRecordSize);
      const LineBuffer& key = keys[current];
      const std::size_t keyLength = TagKeyInto(line, keys[current].data());
      const bool repeated =
          keyLength == previousLength &&
          std::equal(key.begin(), key.begin() + keyLength, keys[1 - current].begin());
      visit(line, std::string_view(key.data(), keyLength), keyLength != 0 && !repeated);
      current = 1 - current;
      previousLength = keyLength;
    }
  }
}

/// Reads `sorted` again and writes to `log` the TagKey of every line that
/// WriteDeduped dropped, in the same order.
void WriteDroppedTags(RecordFile& sorted, LineSink& log) {
  ForEachRecord(sorted, [&](std::string_view, std::string_view key, bool survives) {
    if (!survives) log.WriteLine(key);
  });
  log.Flush();
}

}  // namespace

ShortString AlignedLine(std::string_view line, std::uint8_t width) {
  LineBuffer aligned;
  return ShortString(std::string_view(aligned.data(), AlignInto(line, width, aligned)));
}

void WriteDeduped(RecordFile& sorted, LineWriter& list, PassProgress& progress, bool chaosMode,
                  std::uint8_t tagWidth) {
  progress.StartPass("Dupes raus und neu schreiben", true);
  LineBuffer aligned;
  ForEachRecord(sorted, [&](std::string_view line, std::string_view key, bool survives) {
    if (!survives) return;
    if (chaosMode) {
      list.WriteLine(line);
    } else {
      list.WriteLine(std::string_view(aligned.data(), AlignInto(line, tagWidth, aligned)));
    }
    progress.Report(static_cast<std::uint8_t>(key[0]));
  });
  progress.FinishBar();
  list.Flush();
}

CommitOutcome RewriteList(RecordFile& sorted, File& newList, LineSink* log, PassProgress& progress,
                          bool chaosMode, std::uint8_t tagWidth, const PutInPlace& putInPlace) {
  {
    LineWriter list(newList);
    WriteDeduped(sorted, list, progress, chaosMode, tagWidth);
  }
  const CommitOutcome outcome = putInPlace();
  // Only a list that was replaced has dropped lines to log: the sorted file
  // is read a second time for them.
  if (outcome == CommitOutcome::kReplaced && log != nullptr) WriteDroppedTags(sorted, *log);
  return outcome;
}

}  // namespace vukro
