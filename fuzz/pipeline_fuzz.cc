// Runs the three passes on arbitrary bytes as a list file, through real
// temporary files, and checks them: no line lost or doubled, the sorted file
// in tag order, the rewritten list one line per TagKey, the log holding the
// rest, all as the plain model says.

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
#include "screen/console.h"
#include "screen/progress_display.h"
#include "support/list_model.h"

namespace {

using vukro::fuzzing::Check;
using vukro::testing::ModelTagKey;

std::vector<std::string> SortedLines(vukro::RecordFile& file) {
  std::vector<std::string> lines;
  vukro::LineSlot slot;
  const std::uint64_t count = file.RecordCount();
  for (std::uint64_t k = 0; k < count; ++k) {
    file.ReadRecord(k, slot);
    lines.emplace_back(slot.line());
  }
  return lines;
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
  if (size == 0) return 0;
  // The first byte picks the options; the rest is the list file.
  const bool chaosMode = (data[0] & 1) != 0;
  const bool ctrlZEndsData = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto lines = vukro::testing::ModelLines(bytes, ctrlZEndsData);
  const auto model = vukro::testing::ModelCleanup(lines, chaosMode);

  vukro::Console console;  // headless: no key ever waits
  vukro::ProgressDisplay progress(console);
  vukro::PosixFile list = vukro::fuzzing::OpenWith("list", bytes);
  vukro::RecordFile index(vukro::fuzzing::OpenEmpty("index"));
  vukro::RecordFile sorted(vukro::fuzzing::OpenEmpty("sorted"));
  {
    vukro::LineReader reader(list, ctrlZEndsData);
    vukro::BuildIndex(reader, index, progress);
  }
  std::uint8_t tagWidth = 0;
  Check(vukro::SortIndex(index, sorted, progress, console, chaosMode, tagWidth) ==
            vukro::SortOutcome::kComplete,
        "the sort stopped with no key pressed");
  {
    vukro::PosixFile out = vukro::fuzzing::OpenEmpty("out");
    vukro::PosixFile log = vukro::fuzzing::OpenEmpty("log");
    vukro::LineWriter outWriter(out);
    vukro::LineWriter logWriter(log);
    vukro::WriteDeduped(sorted, outWriter, &logWriter, progress, chaosMode, tagWidth);
  }
  const std::string newList = vukro::fuzzing::ReadAll("out");
  const std::string newLog = vukro::fuzzing::ReadAll("log");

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
