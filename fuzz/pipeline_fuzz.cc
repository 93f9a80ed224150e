// Runs the three passes on arbitrary bytes as a list file, through files in
// memory, with bounds taken from the input so that runs of a few
// lines and merges in several levels are reached, and checks them: no line
// lost or doubled, the sorted file in tag order, the rewritten list one line
// per TagKey, the log holding the rest, all as the plain model says. A stop
// at a pass end leaves exactly the first lines of the model's order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "list/dedupe_pass.h"
#include "list/index_pass.h"
#include "list/line_reader.h"
#include "list/line_writer.h"
#include "list/record_file.h"
#include "list/sort_pass.h"
#include "list/sort_runs.h"
#include "support/list_model.h"
#include "support/recording_progress.h"

namespace {

using vukro::fuzzing::Check;
using vukro::testing::ModelTagKey;

std::vector<std::string> SortedLines(vukro::RecordFile& file) {
  std::vector<std::string> lines;
  vukro::LineSlot slot;
  const std::uint64_t count = file.RecordCount();
  for (std::uint64_t k = 0; k < count; ++k) {
    file.ReadRecords(k, 1, slot.bytes.data());
    lines.emplace_back(slot.line());
  }
  return lines;
}

/// Bounds from the input's second byte when the options ask for tiny ones:
/// runs of 1 to 16 lines (or of 100 to 1060 bytes), a fan-in of 2 to 5 and
/// read buffers of 1 to 4 records.
vukro::SortLimits LimitsFrom(std::uint8_t options, std::uint8_t bounds) {
  vukro::SortLimits limits;
  if ((options & 4) == 0) return limits;
  if ((options & 8) != 0) {
    limits.runBytes = 100 + 64 * static_cast<std::size_t>(bounds & 15u);
  } else {
    limits.runLines = 1 + static_cast<std::size_t>(bounds & 15u);
  }
  limits.fanIn = 2 + static_cast<std::size_t>((bounds >> 4) & 3u);
  limits.readRecords = 1 + static_cast<std::size_t>(bounds >> 6);
  return limits;
}

std::size_t CountLines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the options and the pass end to stop at (0: none),
  // the second the bounds; the rest is the list file.
  const bool chaosMode = (data[0] & 1) != 0;
  const bool ctrlZEndsData = (data[0] & 2) != 0;
  const std::size_t stopAtCheck = (data[0] >> 4) & 3u;
  const vukro::SortLimits limits = LimitsFrom(data[0], data[1]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const auto lines = vukro::testing::ModelLines(bytes, ctrlZEndsData);
  const auto model = vukro::testing::ModelCleanup(lines, chaosMode);

  vukro::testing::RecordingProgress progress;
  progress.stopAtCheck = stopAtCheck;
  vukro::File list = vukro::fuzzing::MemoryFile(bytes);
  vukro::RecordFile index(vukro::fuzzing::MemoryFile());
  vukro::RecordFile sorted(vukro::fuzzing::MemoryFile());
  vukro::SortedRuns runs;
  {
    vukro::LineReader reader(list, ctrlZEndsData);
    runs = vukro::BuildIndex(reader, index, progress, limits);
  }
  std::uint8_t tagWidth = 0;
  const vukro::SortOutcome outcome =
      vukro::SortIndex(index, runs, sorted, progress, chaosMode, tagWidth, limits);
  const std::size_t passes = model.sorted.size() / 50 + 1 + (model.sorted.size() % 50 != 0);
  if (stopAtCheck != 0 && stopAtCheck <= passes) {
    Check(outcome == vukro::SortOutcome::kStopped, "the sort did not stop when asked");
    const std::size_t emitted = std::min(model.sorted.size(), 50 * stopAtCheck);
    Check(SortedLines(sorted) ==
              std::vector<std::string>(model.sorted.begin(),
                                       model.sorted.begin() + static_cast<std::ptrdiff_t>(emitted)),
          "a stopped sort did not leave the first lines in the model's order");
    return 0;
  }
  Check(outcome == vukro::SortOutcome::kComplete, "the sort stopped with nobody asking");
  vukro::File out = vukro::fuzzing::MemoryFile();
  vukro::File log = vukro::fuzzing::MemoryFile();
  {
    vukro::LineWriter logWriter(log);
    // The new list takes the old one's place as soon as it is complete.
    (void)vukro::RewriteList(sorted, out, &logWriter, progress, chaosMode, tagWidth,
                             [] { return vukro::CommitOutcome::kReplaced; });
  }
  const std::string newList = vukro::fuzzing::ReadAll(out);
  const std::string newLog = vukro::fuzzing::ReadAll(log);

  // The sorted file holds every non-empty line once: the same lines as the
  // list, counted with their repeats.
  const std::vector<std::string> sortedLines = SortedLines(sorted);
  std::vector<std::string> have = sortedLines;
  std::vector<std::string> want;
  for (const std::string& line : lines) {
    if (!line.empty()) want.push_back(line);
  }
  std::sort(have.begin(), have.end());
  std::sort(want.begin(), want.end());
  Check(have == want, "a line was lost or doubled by the sort");
  // ... in tag order, and exactly in the model's order (later line first).
  for (std::size_t i = 1; i < sortedLines.size(); ++i) {
    Check(ModelTagKey(sortedLines[i - 1]) <= ModelTagKey(sortedLines[i]),
          "the sorted file is out of tag order");
  }
  Check(sortedLines == model.sorted, "equal TagKeys are not in the model's order");
  Check(tagWidth == model.tagWidth, "tagWidth differs from the longest TagKey");

  // Every sorted line either went to the list or left its key in the log.
  Check(CountLines(newList) + CountLines(newLog) == sortedLines.size(),
        "the list and the log do not account for every line");
  Check(newList == model.list, "the rewritten list differs from the model's");
  Check(newLog == model.log, "the log differs from the model's");
  return 0;
}
