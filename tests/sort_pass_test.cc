/*
 * Checks SortIndex on small lists with hand-written results and on larger generated lists against
 * a plain stable sort. The helper Sort carries the data: it writes the lines as a CRLF list,
 * BuildIndex turns that into an index and its runs, SortIndex emits the sorted records, and
 * everything worth checking is gathered into one SortRun. The same RecordingProgress serves both
 * steps, so the sort's pass is the last entry in its passes. Only the damaged-index test makes
 * these calls itself, because it has to cut the index between them.
 */
#include "list/sort_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "list/index_pass.h"
#include "list/line_reader.h"
#include "platform/io_error.h"
#include "support/io_error_number.h"
#include "support/list_files.h"
#include "support/recording_progress.h"
#include "support/tag_keys.h"

namespace vukro {
namespace {

using testing::CompareTagKeys;
using testing::ErrorNumberOf;
using testing::FileBytes;
using testing::MemoryFile;
using testing::RecordingProgress;
using testing::RecordLines;
using testing::TagKeyOf;
using Lines = std::vector<std::string>;

struct SortRun {
  SortOutcome outcome = SortOutcome::kComplete;
  Lines sorted;
  std::string sortedBytes;
  SortedRuns runs;
  std::uint64_t indexRecords = 0;  // the index file's records after the sort
  // Goes into SortIndex as the width from the options and holds afterwards whatever the sort left
  // there.
  std::uint8_t tagWidth = 0;
  RecordingProgress progress;
};

struct SortOptions {
  SortLimits limits;
  std::size_t stopAtCheck = 0;  // the pass end (from 1) at which the user stops; 0: never
  bool chaosMode = false;
  std::uint8_t tagWidth = 0;
};

// Indexes `lines` and sorts them.
SortRun Sort(const Lines& lines, const SortOptions& options = {}) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  File list = MemoryFile(bytes);
  RecordFile index(MemoryFile());
  // A sorted file left from before must not survive the sort.
  RecordFile sorted(MemoryFile(std::string(256, 'x')));
  SortRun run;
  LineReader reader(list, false);
  run.runs = BuildIndex(reader, index, run.progress, options.limits);
  // Set only once BuildIndex has returned, so the stop counts for the sort's pass ends.
  run.progress.stopAtCheck = options.stopAtCheck;
  run.tagWidth = options.tagWidth;
  run.outcome = SortIndex(index, run.runs, sorted, run.progress, options.chaosMode, run.tagWidth,
                          options.limits);
  run.sorted = RecordLines(sorted);
  run.sortedBytes = FileBytes(sorted.file());
  run.indexRecords = index.RecordCount();
  return run;
}

// The lines the sort should emit, by a plain stable sort: TagKey, then the
// later line first.
Lines PlainSort(const Lines& lines) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The second member counts from the end: of three lines the first gets 3 and the last gets 1.
    // Ordering it upwards therefore puts the later of two equal keys first.
    keyed.emplace_back(TagKeyOf(lines[i]), lines.size() - i);
  }
  // No two entries share a second member, so the comparison never ties and the expected order is
  // unique.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const auto order = CompareTagKeys(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  Lines sorted;
  // Turns the count from the end back into a position: with three lines, 1 gives lines[2]. The
  // count runs from 1 to lines.size(), so the position stays in range.
  for (const auto& [key, fromEnd] : keyed) sorted.push_back(lines[lines.size() - fromEnd]);
  return sorted;
}

// The lines hold no space unless the prefix does, so each whole line is its own key. They sort as
// text, T10 before T2.
Lines Numbered(const std::string& prefix, int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// The lines each pass should emit: 50 a pass, the rest, then a pass that
// finds nothing.
std::vector<std::size_t> PassesOf50(std::size_t lines) {
  // Parentheses matter here: braces would make a list of two numbers instead of lines / 50 entries
  // of 50. For 120 lines the result is 50, 50, 20, 0; for 100 it is 50, 50, 0; for none it is a
  // single 0.
  std::vector<std::size_t> passes(lines / 50, 50);
  if (lines % 50 != 0) passes.push_back(lines % 50);
  passes.push_back(0);
  return passes;
}

// The counts lie at and around full passes, where a miscounted pass end would show: 50 lines must
// give 50, 0 and 51 must give 50, 1, 0.
TEST(SortIndexTest, PassesOf50AndOneThatFindsNothing) {
  for (int lines : {0, 1, 49, 50, 51, 100, 101, 120}) {
    const SortRun run = Sort(Numbered("T", lines));
    EXPECT_EQ(run.outcome, SortOutcome::kComplete) << lines << " lines";
    EXPECT_EQ(run.progress.LinesPerCheck(), PassesOf50(static_cast<std::size_t>(lines)))
        << lines << " lines";
    // Only the last pass end is the final one.
    const std::vector<bool>& finals = run.progress.passes.back().finalChecks;
    // Has to abort the test on failure, since back() on an empty vector is undefined.
    ASSERT_FALSE(finals.empty());
    EXPECT_TRUE(finals.back()) << lines << " lines";
    EXPECT_EQ(std::count(finals.begin(), finals.end(), true), 1) << lines << " lines";
    EXPECT_EQ(run.sorted.size(), static_cast<std::size_t>(lines));
  }
}

TEST(SortIndexTest, StartsOneReportingPassThatResetsTheBar) {
  const SortRun run = Sort({"x"});
  ASSERT_EQ(run.progress.passes.size(), 2u);  // the index pass's and the sort's
  EXPECT_EQ(run.progress.passes[1].status, "Sortiere das Indexfile");
  EXPECT_TRUE(run.progress.passes[1].resetBar);
  EXPECT_EQ(run.progress.passes[1].finishes, 0);
}

// The width starts at 7 rather than 0 so that a reset would show. The bytes are checked as well as
// the lines, because the sorted file began with 256 bytes of old content.
TEST(SortIndexTest, EmptyIndexLeavesWidthAlone) {
  SortOptions options;
  options.tagWidth = 7;
  const SortRun run = Sort({}, options);
  EXPECT_EQ(run.outcome, SortOutcome::kComplete);
  EXPECT_TRUE(run.sorted.empty());
  EXPECT_EQ(run.sortedBytes, "");
  EXPECT_EQ(run.tagWidth, 7);
  EXPECT_TRUE(run.progress.passes.back().reported.empty());
}

// Keys end at the first space, ignore letter case and compare as upper-case unsigned bytes. That
// is why '_' (0x5F) follows 'Z' (0x5A), although it would precede a lower-case 'z', and why 0xDB
// follows every letter. The strings with a NUL are given their length, as a plain literal would
// end at the NUL.
TEST(SortIndexTest, OrderTable) {
  struct Case {
    const char* what;
    Lines lines;
    Lines sorted;
  };
  const Case cases[] = {
      {"equal keys: later first",
       {"ABC one", "abc two", "ABC three"},
       {"ABC three", "abc two", "ABC one"}},
      {"empty key first, prefix first",
       {"FIDONEWS y", "FIDO x", " lead", "A"},
       {" lead", "A", "FIDO x", "FIDONEWS y"}},
      {"overview example",
       {"foo Erste", "BAR Zweite", "FOO Dritte"},
       {"BAR Zweite", "FOO Dritte", "foo Erste"}},
      {"tab belongs to the tag", {"A\tb c", "A d", "A\ta"}, {"A d", "A\ta", "A\tb c"}},
      {"underscore after Z", {"_x", "Zz", "a"}, {"a", "Zz", "_x"}},
      {"keys alike in their first 8 bytes",
       {"echomail.b 1", "ECHOMAIL 2", "echomail.a 3", "ECHOMAIL.A 4", "echomai 5"},
       {"echomai 5", "ECHOMAIL 2", "ECHOMAIL.A 4", "echomail.a 3", "echomail.b 1"}},
      {"a NUL in the key",
       {std::string("A\0B x", 5), "A y", std::string("A\0 z", 4)},
       {"A y", std::string("A\0 z", 4), std::string("A\0B x", 5)}},
      {"high bytes",
       {"\xDB", "\xFF last", "\xDB\xDB two", "Zebra", "\xDC z", "\xDB one", "\xDA before", "\xDB"},
       {"Zebra", "\xDA before", "\xDB", "\xDB one", "\xDB", "\xDB\xDB two", "\xDC z", "\xFF last"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sort(c.lines).sorted, c.sorted) << c.what;
  }
}

// Compares raw slots, so whatever stands behind a short line's text must match too, not just the
// text. Two of the lines are 255 characters long.
TEST(SortIndexTest, SortedRecordsAreTheLinesSlotsByteForByte) {
  const Lines lines = {"\xDB", "b", std::string(255, 'q'), "a " + std::string(253, 'd')};
  std::string expected;
  for (const std::string& line : PlainSort(lines)) {
    const LineSlot slot = LineSlot::FromLine(line);
    expected.append(slot.bytes.begin(), slot.bytes.end());
  }
  // Four lines become four one-line runs, more than the fan-in of 2, so records also travel
  // through an intermediate merge before they are emitted.
  SortOptions tiny;
  tiny.limits.runLines = 1;
  tiny.limits.fanIn = 2;
  tiny.limits.readRecords = 1;
  EXPECT_EQ(Sort(lines).sortedBytes, expected);
  EXPECT_EQ(Sort(lines, tiny).sortedBytes, expected);
}

// With one key throughout, only the later-first rule decides the order, and it must hold across
// passes, runs and merges.
TEST(SortIndexTest, OneTwentyEqualKeysComeOutReversedInPassesOf50) {
  Lines lines;
  for (int i = 0; i < 120; ++i) lines.push_back((i % 2 ? "same " : "SAME ") + std::to_string(i));
  const Lines reversed(lines.rbegin(), lines.rend());

  // Stopped at the end of pass k: what the first k passes emitted.
  struct Case {
    std::size_t stopAtCheck;
    std::size_t emitted;
    SortOutcome outcome;
  };
  // The 120 lines take four pass ends: after 50, 100 and 120 lines, then after the empty pass. A
  // stop at the third or fourth still counts as stopped although every line is out; a fifth is
  // never reached, so that sort completes.
  const Case cases[] = {
      {1, 50, SortOutcome::kStopped},   {2, 100, SortOutcome::kStopped},
      {3, 120, SortOutcome::kStopped},  {4, 120, SortOutcome::kStopped},
      {5, 120, SortOutcome::kComplete}, {0, 120, SortOutcome::kComplete},
  };
  for (const Case& c : cases) {
    // 1000 keeps all lines in one run; 7 makes 18 runs, which a fan-in of 3 cannot merge at once.
    for (std::size_t runLines : {std::size_t{1000}, std::size_t{7}}) {
      SortOptions options;
      options.stopAtCheck = c.stopAtCheck;
      options.limits.runLines = runLines;
      options.limits.fanIn = 3;
      const SortRun run = Sort(lines, options);
      const Lines expected(reversed.begin(),
                           reversed.begin() + static_cast<std::ptrdiff_t>(c.emitted));
      EXPECT_EQ(run.sorted, expected) << "stop at " << c.stopAtCheck << ", runs of " << runLines;
      EXPECT_EQ(run.outcome, c.outcome) << "stop at " << c.stopAtCheck << ", runs of " << runLines;
      // No pass end is asked after the one that stopped.
      EXPECT_EQ(run.progress.checks,
                c.stopAtCheck == 0 ? 4 : std::min<std::size_t>(c.stopAtCheck, 4));
    }
  }
}

// The width rises to the longest key and never falls: keys of 2 and 5 characters turn 0 into 5,
// while 9 stays 9 when the longest is 2. In chaos mode it is not touched. A key of 255 characters
// just fits the eight-bit width.
TEST(SortIndexTest, TagWidthTable) {
  struct Case {
    const char* what;
    Lines lines;
    bool chaosMode;
    std::uint8_t before;
    std::uint8_t after;
  };
  const Case cases[] = {
      {"longest key", {"AB x", "ABCDE y"}, false, 0, 5},
      {"chaos leaves it", {"AB x", "ABCDE y"}, true, 0, 0},
      {"chaos leaves any value", {"AB x", "ABCDE y"}, true, 3, 3},
      {"never lowered", {"AB x"}, false, 9, 9},
      {"whole line without a space", {"ABCDEFGHIJ", "A b"}, false, 0, 10},
      {"255-character key", {std::string(255, 'k')}, false, 0, 255},
      {"empty key only", {" x"}, false, 0, 0},
      {"long key in a later pass", Numbered("K", 60), false, 0, 3},
  };
  for (const Case& c : cases) {
    SortOptions options;
    options.chaosMode = c.chaosMode;
    options.tagWidth = c.before;
    EXPECT_EQ(Sort(c.lines, options).tagWidth, c.after) << c.what;
  }
}

// The bytes follow the sorted order but keep the line's own case. For an empty key the byte is the
// leading space, as it comes from the line and not from the key.
TEST(SortIndexTest, ReportsEveryEmittedLinesFirstByteAsItIs) {
  struct Case {
    const char* what;
    Lines lines;
    std::string reported;
  };
  const Case cases[] = {
      {"not upper-cased", {"abc", "BCD", "cde"}, "aBc"},
      {"in tag order", {"D x", "B y", "zz", "1 x"}, "1BDz"},
      {"repeated tags too", {"a 1", "A 2", "a 3"}, "aAa"},
      {"empty key", {" x", "B"}, " B"},
  };
  for (const Case& c : cases) {
    const SortRun run = Sort(c.lines);
    const RecordingProgress::Pass& pass = run.progress.passes.back();
    EXPECT_EQ(std::string(pass.reported.begin(), pass.reported.end()), c.reported) << c.what;
  }
}

TEST(SortIndexTest, ADamagedIndexStopsWithAShortRead) {
  File list = MemoryFile("b\r\na\r\n");
  RecordFile index(MemoryFile());
  RecordFile sorted(MemoryFile());
  RecordingProgress progress;
  LineReader reader(list, false);
  const SortedRuns runs = BuildIndex(reader, index, progress);
  // Leaves the first 256-byte record whole and ten bytes of the second, while runs still describes
  // two records. The cut must come after BuildIndex for the two to disagree.
  ASSERT_EQ(::ftruncate(index.file().fd(), 256 + 10), 0);
  std::uint8_t width = 0;
  EXPECT_EQ(ErrorNumberOf([&] { SortIndex(index, runs, sorted, progress, false, width); }),
            kShortRead);
}

// Lists for the differential test below.
Lines MixedList(int count, int distinctKeys, unsigned seed) {
  Lines lines;
  unsigned state = seed;
  for (int i = 0; i < count; ++i) {
    // A fixed seed makes the list the same on each run. Unsigned overflow simply wraps, and the
    // shift below drops the low bits, which repeat soonest in such a generator.
    state = state * 1103515245u + 12345u;
    const unsigned r = state >> 8;
    const unsigned key = r % static_cast<unsigned>(distinctKeys);
    // The two spellings differ in their tenth character as well as in case, so the same number
    // gives two different keys.
    std::string tag = (r % 3 ? "net.topic." : "NET.TOPIC_") + std::to_string(key);
    if (r % 11 == 0) tag = std::string(8 + r % 200, 'Q');  // long keys alike in their prefix
    if (r % 13 == 0) tag = "\xDB";
    // Cuts the line to the 255 characters the tests use as their longest. With r = 198 the tag is
    // 206 letters Q, and the 198 letters d behind the space are cut to 48.
    lines.push_back((tag + " " + std::string(r % 240, 'd')).substr(0, 255));
  }
  return lines;
}

// The sort with tiny bounds (runs of a few lines, a fan-in of 2, merges in
// several levels, one-record read buffers) against a plain stable sort:
// the same lines in the same order, passes of 50, the same width, and the
// same stop after any pass.
TEST(SortIndexTest, AnyBoundsMatchAPlainSort) {
  const Lines mixed = MixedList(400, 97, 99);
  const Lines fewKeys = MixedList(3000, 7, 12345);
  const Lines manyKeys = MixedList(5000, 4000, 777);
  Lines equal;  // one TagKey across every run and buffer boundary
  for (int i = 0; i < 230; ++i) equal.push_back((i % 2 ? "Same " : "SAME ") + std::to_string(i));

  struct Case {
    const char* what;
    const Lines& lines;
    // Given by position: the bound that cuts runs by memory, then runLines, fanIn and readRecords.
    SortLimits limits;
    // For 400 lines, runs of 50 make 8 runs, which a fan-in of 8 takes in one merge: false. Runs
    // of 7 make 58, too many for a fan-in of 3: true.
    bool levels;  // more runs than the fan-in: intermediate runs go to the index
  };
  const Case cases[] = {
      {"default bounds", mixed, {}, false},
      {"one-line runs, fan-in 2", mixed, {1 << 20, 1, 2, 1}, true},
      {"runs of 3, fan-in 2, buffers of 2", mixed, {1 << 20, 3, 2, 2}, true},
      {"runs of 7, fan-in 3", mixed, {1 << 20, 7, 3, 5}, true},
      {"runs by memory", mixed, {2000, 1 << 16, 4, 3}, true},
      {"fan-in enough for all runs", mixed, {1 << 20, 50, 8, 4}, false},
      {"equal keys, runs of 13, fan-in 2", equal, {1 << 20, 13, 2, 3}, true},
      {"equal keys, one level", equal, {1 << 20, 75, 4, 1}, false},
      {"few keys, many levels", fewKeys, {1 << 20, 64, 4, 3}, true},
      {"many keys, many levels", manyKeys, {1 << 20, 64, 4, 3}, true},
      {"many keys, default bounds", manyKeys, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines expected = PlainSort(c.lines);
    const std::vector<std::size_t> passes = PassesOf50(c.lines.size());
    for (std::size_t stopAt : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE("stop at pass end " + std::to_string(stopAt));
      SortOptions options;
      options.limits = c.limits;
      options.stopAtCheck = stopAt;
      const SortRun run = Sort(c.lines, options);
      const std::size_t emitted =
          stopAt == 0 ? c.lines.size() : std::min(c.lines.size(), 50 * stopAt);
      EXPECT_EQ(run.outcome, stopAt == 0 ? SortOutcome::kComplete : SortOutcome::kStopped);
      // Must hold before the loop below indexes run.sorted.
      ASSERT_EQ(run.sorted.size(), emitted);
      for (std::size_t k = 0; k < emitted; ++k) {
        ASSERT_EQ(run.sorted[k], expected[k]) << "line " << k;
      }
      const std::vector<std::size_t> done = run.progress.LinesPerCheck();
      // A stopped sort has fewer pass ends, so its counts are compared with the same number of
      // entries from the front of passes.
      EXPECT_EQ(done,
                std::vector<std::size_t>(
                    passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(done.size())));
      // run.runs still holds the runs BuildIndex made, not the merged ones. The lower limit of 2
      // is there because merging a single run at a time would never reduce their number.
      EXPECT_EQ(run.runs.size() > std::max<std::size_t>(c.limits.fanIn, 2), c.levels);
      // A complete sort empties the index; a stopped one shows the runs merged
      // before the passes, appended behind the list's.
      if (stopAt == 0) {
        EXPECT_EQ(run.indexRecords, 0u);
        std::size_t width = 0;
        for (const std::string& line : c.lines) width = std::max(width, TagKeyOf(line).size());
        EXPECT_EQ(run.tagWidth, width);
      } else {
        // The list puts one record per line into the index, so any surplus comes from intermediate
        // merges. Without them the count must not exceed the lines.
        EXPECT_EQ(run.indexRecords > c.lines.size(), c.levels);
      }
    }
  }
}

}  // namespace
}  // namespace vukro
