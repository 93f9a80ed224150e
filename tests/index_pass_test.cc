/*
 * Runs BuildIndex over lists held in memory and checks what it leaves behind: the sorted runs it
 * returns, the slots in the index file, the raw size of that file and the progress it reported.
 * Index() makes one pass from list bytes through a LineReader and gathers these results, so each
 * test only picks a list and limits and compares. The limits decide where a run ends, which lets a
 * test either switch sorting off with one line a run or watch it work within larger batches.
 */
#include "list/index_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/list_files.h"
#include "support/recording_progress.h"

namespace vukro {
namespace {

using testing::FileBytes;
using testing::MemoryFile;
using testing::RecordingProgress;
using testing::Records;
using Lines = std::vector<std::string>;

// What one pass leaves. The index is held twice, as slots and as raw bytes, so that its exact size
// can be checked apart from its text.
struct IndexRun {
  SortedRuns runs;
  std::vector<LineSlot> records;
  std::string fileBytes;
  RecordingProgress progress;
};

IndexRun Index(const std::string& listBytes, const SortLimits& limits = {},
               bool ctrlZEndsData = false) {
  File list = MemoryFile(listBytes);
  // An index left from before must not survive the pass.
  RecordFile index(MemoryFile(std::string(512, 'o')));
  IndexRun run;
  LineReader reader(list, ctrlZEndsData);
  run.runs = BuildIndex(reader, index, run.progress, limits);
  run.records = Records(index);
  run.fileBytes = FileBytes(index.file());
  return run;
}

// Compares text only; RecordsTable checks the slots' bytes as well.
Lines LinesOf(const std::vector<LineSlot>& records) {
  Lines lines;
  for (const LineSlot& slot : records) lines.emplace_back(slot.line());
  return lines;
}

// Runs of one line each keep the list's order, so the records show what
// was read.
TEST(BuildIndexTest, RecordsTable) {
  // The change from L to M shows where the cut falls: the first 255 characters are 150 L and 105
  // M. The other 45 M are dropped and do not become a record, as "next" follows directly.
  const std::string long300 = std::string(150, 'L') + std::string(150, 'M');
  struct Case {
    const char* what;
    std::string list;
    Lines records;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only empty lines", "\r\n\r\n\n\r", {}},
      {"spaces only is a line", "   \r\n", {"   "}},
      {"empty line skipped", "A\r\n\r\nB\r\n", {"A", "B"}},
      {"kept as read", "zulu x\r\nalpha y\r\nBravo z", {"zulu x", "alpha y", "Bravo z"}},
      {"LF ends", "a 1\nb 2\n", {"a 1", "b 2"}},
      {"300 characters", long300 + "\r\nnext", {long300.substr(0, 255), "next"}},
  };
  SortLimits oneLine;
  oneLine.runLines = 1;
  for (const Case& c : cases) {
    const IndexRun run = Index(c.list, oneLine);
    EXPECT_EQ(LinesOf(run.records), c.records) << c.what;
    EXPECT_EQ(run.runs.size(), c.records.size()) << c.what;
    // A slot takes 256 bytes, so three records make 768. An empty list must give 0, which also
    // proves that the 512 bytes Index() put there are gone.
    ASSERT_EQ(run.fileBytes.size(), 256 * c.records.size()) << c.what;
    for (std::size_t k = 0; k < c.records.size(); ++k) {
      EXPECT_EQ(run.records[k].bytes, LineSlot::FromLine(c.records[k]).bytes) << c.what;
    }
  }
}

TEST(BuildIndexTest, RunsAreSortedBatchesInListOrder) {
  struct Case {
    const char* what;
    Lines list;
    std::size_t runLines;
    std::vector<std::uint64_t> counts;  // of the runs, which follow each other
    Lines records;
  };
  // The key is the text before the first space, compared without regard to case. "A d" comes
  // before "A\tb c" because a tab belongs to the key and "A" is the shorter one; bytes from 0x80
  // up sort after ASCII. Runs are not merged: with two lines a run, "a 4" stays behind "c 1" of
  // the run before.
  const Case cases[] = {
      {"one run", {"zulu x", "alpha y", "Bravo z"}, 10, {3}, {"alpha y", "Bravo z", "zulu x"}},
      {"runs of two",
       {"c 1", "A 2", "b 3", "a 4", "C 5"},
       2,
       {2, 2, 1},
       {"A 2", "c 1", "a 4", "b 3", "C 5"}},
      {"equal keys: the later line first",
       {"a 1", "A 2", "b", "a 3", "B 4"},
       5,
       {5},
       {"a 3", "A 2", "a 1", "B 4", "b"}},
      {"keys longer than the compared prefix",
       {"NET.TOPIC.B x", "net.topic.a y", "NET.TOPIC z", "NET.TOPIC.A w"},
       4,
       {4},
       {"NET.TOPIC z", "NET.TOPIC.A w", "net.topic.a y", "NET.TOPIC.B x"}},
      {"empty key, tab, high bytes",
       {"\xE1 x", " lead", "A\tb c", "A d", "_u", "\x84 v"},
       6,
       {6},
       {" lead", "A d", "A\tb c", "_u", "\x84 v", "\xE1 x"}},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& line : c.list) bytes += line + "\r\n";
    SortLimits limits;
    limits.runLines = c.runLines;
    const IndexRun run = Index(bytes, limits);
    EXPECT_EQ(LinesOf(run.records), c.records) << c.what;
    ASSERT_EQ(run.runs.size(), c.counts.size()) << c.what;
    // Sum of the counts so far: runs of 2, 2 and 1 must start at 0, 2 and 4.
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(run.runs[i].first, first) << c.what << ", run " << i;
      EXPECT_EQ(run.runs[i].count, c.counts[i]) << c.what << ", run " << i;
      first += c.counts[i];
    }
  }
}

TEST(BuildIndexTest, RunsHoldNoMoreThanTheirMemory) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += std::to_string(i) + std::string(250, 'x') + "\r\n";
  SortLimits limits;
  limits.runBytes = 100000;
  const IndexRun run = Index(bytes, limits);
  ASSERT_GT(run.runs.size(), 1u);
  std::uint64_t total = 0;
  for (const SortedRun& r : run.runs) {
    // Counts each line as 255 bytes, a little above its real 251 to 254, so a run may hold at most
    // 392 lines here.
    EXPECT_LE(r.count * 255, limits.runBytes);
    total += r.count;
  }
  // No line is lost or doubled where one run ends and the next begins.
  EXPECT_EQ(total, 5000u);
  // A line alone is never too big for a run.
  limits.runBytes = 1;
  EXPECT_EQ(Index("a\r\nb\r\n", limits).runs.size(), 2u);
}

TEST(BuildIndexTest, CtrlZEndsTheDataOnlyWhereTheVariantSaysSo) {
  SortLimits oneLine;
  oneLine.runLines = 1;
  // The literal is split because C is a hex digit and would otherwise become part of the \x1A
  // escape. The text before the Ctrl-Z still makes a record, though no line end follows it.
  EXPECT_EQ(LinesOf(Index("A\r\nB\x1A"
                          "C\r\n",
                          oneLine, true)
                        .records),
            (Lines{"A", "B"}));
  EXPECT_EQ(LinesOf(Index("A\r\nB\x1A"
                          "C\r\n",
                          oneLine, false)
                        .records),
            (Lines{"A",
                   "B\x1A"
                   "C"}));
}

TEST(BuildIndexTest, ReportsEachLinesUpperCasedFirstCharacter) {
  struct Case {
    const char* what;
    std::string list;
    std::string reported;
  };
  const Case cases[] = {
      {"nothing read", "", ""},
      {"only empty lines", "\r\n\r\n", ""},
      {"list order, upper-cased", "zulu x\r\n\r\nalpha y\r\nBravo z\r\n", "ZAB"},
      {"only a to z change", "_x\r\n\x84x\r\n[x\r\n1 x\r\n x\r\n", "_\x84[1 "},
  };
  for (const Case& c : cases) {
    // The default limits leave the lines to be sorted, so "ZAB" shows that characters are reported
    // as lines are read, not in the index's order.
    const IndexRun run = Index(c.list);
    ASSERT_EQ(run.progress.passes.size(), 1u) << c.what;
    const RecordingProgress::Pass& pass = run.progress.passes[0];
    EXPECT_EQ(pass.status, "Schreibe Indexfile") << c.what;
    EXPECT_FALSE(pass.resetBar) << c.what;
    EXPECT_EQ(std::string(pass.reported.begin(), pass.reported.end()), c.reported) << c.what;
    EXPECT_TRUE(pass.reportedAtCheck.empty()) << c.what;  // never asks to stop
    EXPECT_EQ(pass.finishes, 0) << c.what;
  }
}

}  // namespace
}  // namespace vukro
