#include "list/sort_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/list_files.h"
#include "support/list_pipeline.h"

namespace vukro {
namespace {

using testing::FillRecords;
using testing::OpenReadWrite;
using testing::RecordLines;
using testing::Records;
using testing::ScratchDir;
using testing::TestScreen;
using testing::WriteFileBytes;
using Lines = std::vector<std::string>;

// Keys enough to be taken one per pass end by any sort in these tests.
constexpr int kPlentyOfKeys = 10000;

struct SortRun {
  SortOutcome outcome = SortOutcome::kComplete;
  Lines sorted;
  std::vector<LineSlot> sortedRecords;
  std::vector<LineSlot> index;
  std::uint8_t tagWidth = 0;
  std::size_t keysTaken = 0;
  std::uint8_t barLetter = 0;
  std::array<std::uint8_t, 26> letterRow{};
  std::string bar;
  std::string status;
};

// Sorts an index of `lines`. `keys` are typed before the sort starts; with
// `countPasses` a harmless key waits at every pass end, so that the keys
// taken are the passes made.
SortRun Sort(const Lines& lines, std::vector<std::uint8_t> keys = {}, bool chaosMode = false,
             std::uint8_t tagWidth = 0, bool countPasses = false) {
  ScratchDir dir;
  RecordFile index(OpenReadWrite(dir.Path("index")));
  FillRecords(index, lines);
  // A sorted file left from before must not survive the sort.
  WriteFileBytes(dir.Path("sorted"), std::string(256, 'x'));
  RecordFile sorted(OpenReadWrite(dir.Path("sorted")));
  TestScreen screen;
  for (std::uint8_t key : keys) screen.keyboard.Press(key);
  if (countPasses) {
    for (int i = 0; i < kPlentyOfKeys; ++i) screen.keyboard.Press('x');
  }
  SortRun run;
  run.tagWidth = tagWidth;
  run.outcome = SortIndex(index, sorted, screen.progress, screen.console, chaosMode, run.tagWidth);
  run.sorted = RecordLines(sorted);
  run.sortedRecords = Records(sorted);
  run.index = Records(index);
  run.keysTaken = screen.keyboard.taken();
  run.barLetter = screen.progress.barLetter;
  run.letterRow = screen.progress.letterRow;
  run.bar = screen.Bar();
  run.status = screen.Status();
  return run;
}

// The slots that the sort marked spent.
std::vector<std::size_t> SpentSlots(const std::vector<LineSlot>& index) {
  std::vector<std::size_t> spent;
  for (std::size_t k = 0; k < index.size(); ++k) {
    if (index[k].IsSpent()) spent.push_back(k);
  }
  return spent;
}

Lines Numbered(const std::string& prefix, int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

TEST(SortIndexTest, PassCountTable) {
  struct Case {
    int lines;
    std::size_t passes;
  };
  const Case cases[] = {{0, 1}, {1, 2}, {49, 2}, {50, 2}, {51, 3}, {100, 3}, {101, 4}, {120, 4}};
  for (const Case& c : cases) {
    const SortRun run = Sort(Numbered("T", c.lines), {}, false, 0, true);
    EXPECT_EQ(run.outcome, SortOutcome::kComplete) << c.lines << " lines";
    EXPECT_EQ(run.keysTaken, c.passes) << c.lines << " lines";
    EXPECT_EQ(run.sorted.size(), static_cast<std::size_t>(c.lines));
  }
}

TEST(SortIndexTest, EmptyIndexLeavesWidthAndBarAlone) {
  const SortRun run = Sort({}, {}, false, 7);
  EXPECT_EQ(run.outcome, SortOutcome::kComplete);
  EXPECT_TRUE(run.sorted.empty());
  EXPECT_EQ(run.tagWidth, 7);
  EXPECT_EQ(run.barLetter, 1);
  EXPECT_EQ(run.bar, std::string(26, '\xF9'));
}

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
      {"the mark itself and high bytes",
       {"\xDB", "\xFF last", "\xDB\xDB two", "Zebra", "\xDC z", "\xDB one", "\xDA before", "\xDB"},
       {"Zebra", "\xDA before", "\xDB", "\xDB one", "\xDB", "\xDB\xDB two", "\xDC z", "\xFF last"}},
  };
  for (const Case& c : cases) {
    const SortRun run = Sort(c.lines);
    EXPECT_EQ(run.sorted, c.sorted) << c.what;
    EXPECT_EQ(SpentSlots(run.index).size(), c.lines.size()) << c.what;
  }
}

TEST(SortIndexTest, SortedRecordsAreTheLinesWithCleanFiller) {
  // A sorted record that is the mark must never read back as a spent slot.
  const SortRun run = Sort({"\xDB", "b"});
  ASSERT_EQ(run.sortedRecords.size(), 2u);
  EXPECT_EQ(run.sortedRecords[0].bytes, LineSlot::FromLine("b").bytes);
  EXPECT_EQ(run.sortedRecords[1].bytes, LineSlot::FromLine("\xDB").bytes);
  EXPECT_FALSE(run.sortedRecords[1].IsSpent());
}

TEST(SortIndexTest, ManyLinesThatLookSpentAreAllKept) {
  // 60 lines whose TagKey is the spent mark, among ordinary ones, over
  // several passes: none may be taken for a spent slot or lost.
  Lines lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back(i % 2 == 0 ? std::string("\xDB") : "\xDB " + std::to_string(i));
    lines.push_back("K" + std::to_string(i));
  }
  const SortRun run = Sort(lines);
  ASSERT_EQ(run.sorted.size(), lines.size());
  Lines expected;
  for (int i = 0; i < 60; ++i) expected.push_back("K" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  for (int i = 59; i >= 0; --i) {
    expected.push_back(i % 2 == 0 ? std::string("\xDB") : "\xDB " + std::to_string(i));
  }
  EXPECT_EQ(run.sorted, expected);
  EXPECT_EQ(SpentSlots(run.index).size(), lines.size());
}

TEST(SortIndexTest, OneTwentyEqualKeysComeOutReversedInPassesOf50) {
  Lines lines;
  for (int i = 0; i < 120; ++i) lines.push_back((i % 2 ? "same " : "SAME ") + std::to_string(i));
  Lines reversed(lines.rbegin(), lines.rend());

  // Escape after pass k shows what the first k passes emitted.
  struct Case {
    std::vector<std::uint8_t> keys;
    std::size_t emitted;
    SortOutcome outcome;
  };
  const Case cases[] = {
      {{27}, 50, SortOutcome::kStopped},
      {{'x', 27}, 100, SortOutcome::kStopped},
      {{'x', 'x', 27}, 120, SortOutcome::kStopped},
      {{'x', 'x', 'x', 27}, 120, SortOutcome::kStopped},
      {{'x', 'x', 'x', 'x', 27}, 120, SortOutcome::kComplete},
  };
  for (const Case& c : cases) {
    const SortRun run = Sort(lines, c.keys);
    const Lines expected(reversed.begin(), reversed.begin() + c.emitted);
    EXPECT_EQ(run.sorted, expected) << c.keys.size() << " keys";
    EXPECT_EQ(run.outcome, c.outcome) << c.keys.size() << " keys";
    // Exactly the emitted lines' records are spent: the last ones of the list.
    std::vector<std::size_t> spent;
    for (std::size_t k = 120 - c.emitted; k < 120; ++k) spent.push_back(k);
    EXPECT_EQ(SpentSlots(run.index), spent) << c.keys.size() << " keys";
    for (std::size_t k = 0; k < 120 - c.emitted; ++k) {
      EXPECT_EQ(run.index[k].line(), lines[k]);
    }
  }
}

TEST(SortIndexTest, EscapeAndOtherKeysAreTakenOnePerPassEnd) {
  const Lines lines = Numbered("L", 120);
  // A key without a character comes as 0 and its scan code: two pass ends.
  const SortRun extended = Sort(lines, {0, 0x48, 27});
  EXPECT_EQ(extended.outcome, SortOutcome::kStopped);
  EXPECT_EQ(extended.sorted.size(), 120u);
  EXPECT_EQ(extended.keysTaken, 3u);

  const SortRun first = Sort(lines, {27, 'x'});
  EXPECT_EQ(first.sorted.size(), 50u);
  EXPECT_EQ(first.keysTaken, 1u);
  Lines firstFifty = lines;
  std::sort(firstFifty.begin(), firstFifty.end());
  firstFifty.resize(50);
  EXPECT_EQ(first.sorted, firstFifty);
}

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
    EXPECT_EQ(Sort(c.lines, {}, c.chaosMode, c.before).tagWidth, c.after) << c.what;
  }
}

TEST(SortIndexTest, BarTable) {
  const std::string dots(26, '\xF9');
  struct Case {
    const char* what;
    Lines lines;
    std::uint8_t barLetter;
    std::string letters;  // letterRow after the sort
    std::string bar;
  };
  const Case cases[] = {
      {"lower case hides every letter", {"abc", "BCD", "cde"}, 'c', std::string(26, '-'), dots},
      {"only A", {"Abc", "bcd", "Cde"}, 'b', "A" + std::string(25, '-'), "A" + dots.substr(1)},
      {"rising letters",
       {"D x", "B y", "zz"},
       'z',
       "-B-D" + std::string(22, '-'),
       "-B-D" + dots.substr(4)},
      {"digit before letters",
       {"1 x", "C y"},
       'C',
       "--C" + std::string(23, '-'),
       "--C" + dots.substr(3)},
  };
  for (const Case& c : cases) {
    const SortRun run = Sort(c.lines);
    EXPECT_EQ(run.barLetter, c.barLetter) << c.what;
    EXPECT_EQ(std::string(run.letterRow.begin(), run.letterRow.end()), c.letters) << c.what;
    EXPECT_EQ(run.bar, c.bar) << c.what;
  }
}

TEST(SortIndexTest, ShowsItsStatus) {
  const SortRun run = Sort({"x"});
  EXPECT_NE(run.status.find("Sortiere das Indexfile"), std::string::npos) << run.status;
}

TEST(SortIndexTest, SpentSlotsInTheIndexAreSkipped) {
  ScratchDir dir;
  RecordFile index(OpenReadWrite(dir.Path("index")));
  FillRecords(index, {"B", "X", "A", "Y"});
  index.WriteRecord(1, LineSlot::Spent());
  index.WriteRecord(3, LineSlot::Spent());
  RecordFile sorted(OpenReadWrite(dir.Path("sorted")));
  TestScreen screen;
  std::uint8_t width = 0;
  EXPECT_EQ(SortIndex(index, sorted, screen.progress, screen.console, false, width),
            SortOutcome::kComplete);
  EXPECT_EQ(RecordLines(sorted), (Lines{"A", "B"}));
}

TEST(SortIndexTest, APartialRecordStopsWithAShortRead) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("index"), std::string(256 + 10, '\x01'));
  RecordFile index(OpenReadWrite(dir.Path("index")));
  RecordFile sorted(OpenReadWrite(dir.Path("sorted")));
  TestScreen screen;
  std::uint8_t width = 0;
  try {
    SortIndex(index, sorted, screen.progress, screen.console, false, width);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.number(), kShortRead);
  }
}

// Sorting by a plain stable sort gives the expected order for larger lists
// whose lines spread over many blocks of the index.
TEST(SortIndexTest, LargeListsMatchAPlainSort) {
  struct Case {
    const char* what;
    int lines;
    int distinctKeys;
  };
  const Case cases[] = {
      {"few keys", 3000, 7},
      {"many keys", 5000, 4000},
      {"one key", 2000, 1},
  };
  for (const Case& c : cases) {
    Lines lines;
    unsigned state = 12345;
    for (int i = 0; i < c.lines; ++i) {
      state = state * 1103515245u + 12345u;
      const int key = static_cast<int>((state >> 8) % static_cast<unsigned>(c.distinctKeys));
      lines.push_back((key % 3 ? "k" : "K") + std::to_string(key) + " " + std::to_string(i));
    }
    std::vector<std::pair<std::string, int>> keyed;
    for (int i = 0; i < c.lines; ++i) {
      std::string key = lines[i].substr(0, lines[i].find(' '));
      std::transform(key.begin(), key.end(), key.begin(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
      });
      keyed.emplace_back(key, -i);
    }
    std::sort(keyed.begin(), keyed.end());
    Lines expected;
    for (const auto& [key, negSlot] : keyed) expected.push_back(lines[-negSlot]);
    const SortRun run = Sort(lines, {}, false, 0, true);
    EXPECT_EQ(run.sorted, expected) << c.what;
    EXPECT_EQ(run.keysTaken, static_cast<std::size_t>((c.lines + 49) / 50 + 1)) << c.what;
    EXPECT_EQ(SpentSlots(run.index).size(), lines.size()) << c.what;
  }
}

}  // namespace
}  // namespace vukro
