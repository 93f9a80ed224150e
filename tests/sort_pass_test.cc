#include "list/sort_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "list/tag_key.h"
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
    lines.push_back(std::string("K") + std::to_string(i));
  }
  const SortRun run = Sort(lines);
  ASSERT_EQ(run.sorted.size(), lines.size());
  Lines expected;
  for (int i = 0; i < 60; ++i) expected.push_back(std::string("K") + std::to_string(i));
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
      lines.push_back(std::string(key % 3 ? "k" : "K") + std::to_string(key) + " " +
                      std::to_string(i));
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

namespace vukro {
namespace {

// The lines the sort should emit, by a plain stable sort: TagKey, then the
// later line first.
Lines PlainSort(const Lines& lines) {
  std::vector<std::pair<std::string, int>> keyed;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::string key = lines[i].substr(0, lines[i].find(' '));
    for (char& ch : key) ch = UpperChar(ch);
    keyed.emplace_back(key, -i);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const auto order = CompareTagKeys(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  Lines sorted;
  for (const auto& [key, negSlot] : keyed) sorted.push_back(lines[-negSlot]);
  return sorted;
}

// A sort that holds only a few lines between its scans of the index must
// still emit every line in order, 50 a pass, and spend exactly what it
// emitted by each pass end, however the refills fall.
TEST(SortIndexTest, SmallReservoirsGiveTheSameResult) {
  Lines mixed;
  unsigned state = 99;
  for (int i = 0; i < 400; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned r = state >> 8;
    std::string tag = (r % 3 ? "net." : "NET_") + std::to_string(r % 97);
    if (r % 11 == 0) tag = std::string(30 + r % 200, 'Q');  // long keys, cut bounds
    mixed.push_back((tag + " " + std::string(r % 240, 'd')).substr(0, 255));
  }
  Lines equal;  // one TagKey spanning every refill boundary
  for (int i = 0; i < 230; ++i) equal.push_back((i % 2 ? "Same " : "SAME ") + std::to_string(i));
  Lines longLines;  // lines that fill the byte budget after a few
  for (int i = 0; i < 130; ++i)
    longLines.push_back(std::string("L") + std::to_string(i % 37) + std::string(250, 'x'));

  struct Case {
    const char* what;
    const Lines& lines;
    SortLimits limits;
  };
  const Case cases[] = {
      {"one line at a time", mixed, {1, 1 << 20}},
      {"fewer lines than a pass", mixed, {7, 1 << 20}},
      {"exactly a pass", mixed, {50, 1 << 20}},
      {"a pass and one", mixed, {51, 1 << 20}},
      {"bytes run out first", mixed, {1000, 3000}},
      {"room for one long line", longLines, {1000, 256}},
      {"long lines, a few at a time", longLines, {1000, 1300}},
      {"equal keys across refills", equal, {13, 1 << 20}},
      {"equal keys, a pass and a half", equal, {75, 1 << 20}},
  };
  for (const Case& c : cases) {
    const Lines expected = PlainSort(c.lines);
    for (std::size_t stopAfter : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{0}}) {
      // Escape after `stopAfter` passes (0: never): the index then shows
      // exactly the records of the lines emitted so far as spent.
      ScratchDir dir;
      RecordFile index(OpenReadWrite(dir.Path("index")));
      FillRecords(index, c.lines);
      RecordFile sorted(OpenReadWrite(dir.Path("sorted")));
      TestScreen screen;
      for (std::size_t k = 1; k < stopAfter; ++k) screen.keyboard.Press('x');
      if (stopAfter > 0) screen.keyboard.Press(27);
      std::uint8_t width = 0;
      const SortOutcome outcome =
          SortIndex(index, sorted, screen.progress, screen.console, false, width, c.limits);
      const std::size_t emitted =
          stopAfter == 0 ? c.lines.size() : std::min(c.lines.size(), 50 * stopAfter);
      const Lines want(expected.begin(), expected.begin() + emitted);
      // The passes: one per 50 lines and one that finds nothing.
      const std::size_t passes = (c.lines.size() + 49) / 50 + 1;
      const bool stopped = stopAfter != 0 && stopAfter <= passes;
      EXPECT_EQ(outcome, stopped ? SortOutcome::kStopped : SortOutcome::kComplete)
          << c.what << ", stop after " << stopAfter;
      const Lines got = RecordLines(sorted);
      EXPECT_EQ(got.size(), want.size()) << c.what << ", stop after " << stopAfter;
      for (std::size_t k = 0; k < std::min(got.size(), want.size()); ++k) {
        if (got[k] != want[k]) {
          ADD_FAILURE() << c.what << ", stop after " << stopAfter << ": line " << k << " is "
                        << got[k].substr(0, 40) << ", not " << want[k].substr(0, 40);
          break;
        }
      }
      // Spent: the emitted lines' records, and no other.
      const std::vector<LineSlot> records = Records(index);
      std::size_t spent = 0;
      for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].IsSpent()) {
          ++spent;
        } else {
          EXPECT_EQ(records[k].line(), c.lines[k]) << c.what << ", slot " << k;
        }
      }
      EXPECT_EQ(spent, emitted) << c.what << ", stop after " << stopAfter;
    }
  }
}

// Every pass but the last emits 50 lines, however small the reservoir: the
// passes are counted by a harmless key waiting at each pass end.
TEST(SortIndexTest, SmallReservoirsKeepPassesOf50) {
  const Lines lines = Numbered("k", 333);
  for (const SortLimits limits : {SortLimits{1, 1 << 20}, SortLimits{49, 1 << 20},
                                  SortLimits{50, 1 << 20}, SortLimits{120, 600}}) {
    ScratchDir dir;
    RecordFile index(OpenReadWrite(dir.Path("index")));
    FillRecords(index, lines);
    RecordFile sorted(OpenReadWrite(dir.Path("sorted")));
    TestScreen screen;
    for (int i = 0; i < 20; ++i) screen.keyboard.Press('x');
    std::uint8_t width = 0;
    EXPECT_EQ(SortIndex(index, sorted, screen.progress, screen.console, false, width, limits),
              SortOutcome::kComplete);
    EXPECT_EQ(screen.keyboard.taken(), 333u / 50 + 2) << limits.reservoirLines;
    EXPECT_EQ(RecordLines(sorted), PlainSort(lines)) << limits.reservoirLines;
    EXPECT_EQ(width, 4);
  }
}

}  // namespace
}  // namespace vukro
