/*
 * Feeds sorted records to the rewrite that keeps the first of neighbouring records with equal
 * tags, and checks the new list, the log of dropped tags and the reported progress. Dedupe sets up
 * files in memory, runs RewriteList with a callback that stands for putting the list in place, and
 * collects the resulting bytes in a DedupeRun. The order matters: the list must be complete when
 * the callback runs, and the log is filled only if the callback returns kReplaced. AlignedLine is
 * checked on its own, and the last test goes through all the passes from raw text to the result.
 */
#include "list/dedupe_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/list_files.h"
#include "support/list_pipeline.h"
#include "support/recording_progress.h"

namespace vukro {
namespace {

using testing::FileBytes;
using testing::FillRecords;
using testing::MemoryFile;
using testing::RecordingProgress;
using Lines = std::vector<std::string>;

// The tag runs to the first space and is upper-cased and padded to the width; then come one space
// and the description without its leading spaces. AB at width 6 gets 4 spaces of padding and 1
// separator, so 5 stand before x. A line with no space gets the separator too: FOO at width 5
// becomes 6 characters.
TEST(AlignedLineTest, Table) {
  struct Case {
    const char* what;
    std::string line;
    std::uint8_t width;
    std::string aligned;
  };
  // Chosen around the limit of 255 characters. At width 10, 244 d's need 10 + 1 + 244 = 255 and
  // are still padded, while 250 need 261, so that line keeps its text whole and goes without
  // padding.
  const std::string long250 = std::string(250, 'd');
  const Case cases[] = {
      {"filled, inner space kept", "AB    x y", 6, "AB     x y"},
      {"tag as long as the width", "ABCDEF x", 6, "ABCDEF x"},
      {"no space at all", "FOO", 5, "FOO   "},
      {"tab alone separates nothing", "foo\tbar", 8, "FOO\tBAR  "},
      {"tab leads the description", "foo \tbar", 3, "FOO \tbar"},
      {"trailing spaces stay", "a b  ", 2, "A  b  "},
      {"tag upper-cased, description not", "fido.net Allerlei mit Umlaut \x84", 8,
       "FIDO.NET Allerlei mit Umlaut \x84"},
      {"empty description after a space", "tag ", 4, "TAG  "},
      {"only spaces after the tag", "tag     ", 3, "TAG "},
      {"padded to exactly 255", "AB " + long250.substr(0, 244), 10,
       "AB         " + long250.substr(0, 244)},
      {"too long padded: no padding", "AB " + long250, 10, "AB " + long250},
      {"an overlong width strips nothing", "fido Beschreibung hier", 255, "FIDO Beschreibung hier"},
      {"a 255-character tag", std::string(255, 't'), 255, std::string(255, 'T')},
      {"width zero", "AB cd", 0, "AB cd"},
      {"width below the tag", "ABCD e", 2, "ABCD e"},
      {"leading space: empty tag", " x y", 3, "    x y"},
  };
  for (const Case& c : cases) {
    const ShortString aligned = AlignedLine(c.line, c.width);
    EXPECT_EQ(aligned.view(), c.aligned) << c.what;
  }
}

struct DedupeRun {
  std::string list;
  std::string log;
  CommitOutcome outcome{};
  RecordingProgress progress;
};

/// Puts the new list in place, seeing the new list's and the log's bytes at
/// that moment.
using Put = std::function<CommitOutcome(const std::string& list, const std::string& log)>;

// Runs the rewrite over a sorted file holding `sorted`; without `put` its
// new list is put in place at once.
DedupeRun Dedupe(const Lines& sorted, bool chaosMode, std::uint8_t tagWidth, bool withLog = true,
                 const Put& put = nullptr) {
  RecordFile sortedFile(MemoryFile());
  FillRecords(sortedFile, sorted);
  File listFile = MemoryFile();
  // Exists even when withLog is false and RewriteList gets a null pointer, so run.log can be read
  // back in either case.
  File logFile = MemoryFile();
  LineWriter log(logFile);
  DedupeRun run;
  // The lambda runs inside RewriteList and reads both files at that moment, so the new list must
  // have reached its file by then and not wait in a buffer.
  run.outcome = RewriteList(sortedFile, listFile, withLog ? &log : nullptr, run.progress, chaosMode,
                            tagWidth, [&] {
                              // Calling an empty std::function throws, so the default nullptr has
                              // to be caught first.
                              if (!put) return CommitOutcome::kReplaced;
                              return put(FileBytes(listFile), FileBytes(logFile));
                            });
  run.list = FileBytes(listFile);
  // The writer `log` is still alive here, so its lines must be in the file once RewriteList
  // returns, without help from a destructor.
  run.log = FileBytes(logFile);
  return run;
}

TEST(RewriteListTest, LogsOnlyOnceTheCompleteNewListIsInPlace) {
  const Lines sorted = {"BAR c", "FOO a", "foo b", "FOO d"};
  const std::string list = "BAR c\r\nFOO a\r\n";
  for (const CommitOutcome outcome :
       {CommitOutcome::kReplaced, CommitOutcome::kListChanged, CommitOutcome::kChangedDuringCopy}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    int puts = 0;
    const DedupeRun run =
        Dedupe(sorted, true, 0, true, [&](const std::string& listThen, const std::string& logThen) {
          ++puts;
          // What is put in place is the whole new list, and nothing is
          // logged before.
          EXPECT_EQ(listThen, list);
          EXPECT_EQ(logThen, "");
          return outcome;
        });
    EXPECT_EQ(run.outcome, outcome);
    // One call for each outcome: a list that could not be put in place is not tried again.
    EXPECT_EQ(puts, 1);
    EXPECT_EQ(run.list, list);
    // FOO a stays, while foo b and FOO d are logged under their upper-cased tag, one line each.
    // After the other two outcomes those records are not reported as dropped.
    EXPECT_EQ(run.log, outcome == CommitOutcome::kReplaced ? "FOO\r\nFOO\r\n" : "");
  }
}

TEST(WriteDedupedTest, OutputTable) {
  struct Case {
    const char* what;
    Lines sorted;
    bool chaosMode;
    std::uint8_t width;
    std::string list;
    std::string log;
  };
  // A tag is compared only with its neighbour, so the input has to be sorted: with A, B, a both A
  // lines stay. A record that starts with a space has an empty tag; it is dropped even when it
  // comes first, and logs an empty line.
  const Case cases[] = {
      {"empty sorted file", {}, false, 0, "", ""},
      {"three FOO", {"FOO a", "FOO b", "FOO c"}, false, 3, "FOO a\r\n", "FOO\r\nFOO\r\n"},
      {"foo and FOO, aligned", {"foo last", "FOO first"}, false, 3, "FOO last\r\n", "FOO\r\n"},
      {"foo and FOO, chaos", {"foo last", "FOO first"}, true, 0, "foo last\r\n", "FOO\r\n"},
      {"leading spaces dropped and logged empty",
       {" one", "  two", "A x"},
       false,
       1,
       "A x\r\n",
       "\r\n\r\n"},
      {"aligned to the width",
       {"AB x", "abcde   y", "C"},
       false,
       5,
       "AB    x\r\nABCDE y\r\nC     \r\n",
       ""},
      {"chaos keeps bytes",
       {"ab\t x  ", "Abc   y\x1A", "abc dup", "\xDB", "\xFF\xFE z"},
       true,
       0,
       "ab\t x  \r\nAbc   y\x1A\r\n\xDB\r\n\xFF\xFE z\r\n",
       "ABC\r\n"},
      {"dupes only next to each other count",
       {"A 1", "B 2", "a 3"},
       true,
       0,
       "A 1\r\nB 2\r\na 3\r\n",
       ""},
      {"the mark as a line", {"\xDB", "\xDB x"}, false, 1, "\xDB \r\n", "\xDB\r\n"},
  };
  for (const Case& c : cases) {
    const DedupeRun run = Dedupe(c.sorted, c.chaosMode, c.width);
    EXPECT_EQ(run.list, c.list) << c.what;
    EXPECT_EQ(run.log, c.log) << c.what;
    // Without a log the list is the same and nothing goes anywhere else.
    const DedupeRun quiet = Dedupe(c.sorted, c.chaosMode, c.width, false);
    EXPECT_EQ(quiet.list, c.list) << c.what;
    EXPECT_EQ(quiet.log, "") << c.what;
  }
}

TEST(WriteDedupedTest, ReportsTheWrittenLinesAndFinishesTheBar) {
  struct Case {
    const char* what;
    Lines sorted;
    std::string reported;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"the TagKey's first character", {"b x", "D y"}, "BD"},
      {"dropped lines are not reported", {"B x", "B y", " z", "c"}, "BC"},
      {"whatever the character", {"1 x", "_y", "\x84 z"}, "1_\x84"},
  };
  for (const Case& c : cases) {
    const DedupeRun run = Dedupe(c.sorted, false, 3);
    // An assertion that ends the test, because passes[0] below would be out of range on an empty
    // vector.
    ASSERT_EQ(run.progress.passes.size(), 1u) << c.what;
    const RecordingProgress::Pass& pass = run.progress.passes[0];
    EXPECT_EQ(pass.status, "Dupes raus und neu schreiben") << c.what;
    EXPECT_TRUE(pass.resetBar) << c.what;
    // One character for each line kept: B x, B y, " z" and c give BC, since the second B is a
    // duplicate and the third record has an empty tag.
    EXPECT_EQ(std::string(pass.reported.begin(), pass.reported.end()), c.reported) << c.what;
    EXPECT_EQ(pass.finishes, 1) << c.what;
    EXPECT_TRUE(pass.reportedAtCheck.empty()) << c.what;  // never asks to stop
  }
}

TEST(WriteDedupedTest, OneOverlongTagKeyLeavesTheOtherDescriptionsWhole) {
  const std::string longTag(255, 'T');
  const std::string description = "Beschreibung mit  zwei Leerzeichen";
  // At width 255 even "beta  kurz" would need 255 + 1 + 4 = 260 characters, so padding is given up
  // and no text is cut. The two spaces after beta still shrink to one, while those inside the long
  // description stay.
  const DedupeRun run = Dedupe({"ALPHA " + description, "beta  kurz", longTag}, false, 255);
  EXPECT_EQ(run.list, "ALPHA " + description + "\r\nBETA kurz\r\n" + longTag + "\r\n");
}

TEST(WriteDedupedTest, ManyRecordsCrossReadBatches) {
  Lines sorted;
  std::string list;
  std::string log;
  for (int i = 0; i < 1000; ++i) {
    char tag[16];  // room for any int, which the compiler cannot rule out
    // The leading zeros keep the generated order sorted, with T0009 before T0010, as the rewrite
    // requires.
    std::snprintf(tag, sizeof tag, "T%04d", i);
    sorted.push_back(std::string(tag) + " first");
    list += std::string(tag) + " first\r\n";
    // Repeats the tags for 0, 3, 6 up to 999, which is 334 duplicates and 1334 records in all.
    if (i % 3 == 0) {
      sorted.push_back(std::string(tag) + " again");
      log += std::string(tag) + "\r\n";
    }
  }
  // Width 5 is the exact length of a tag such as T0000, so the kept lines come out unchanged.
  const DedupeRun run = Dedupe(sorted, false, 5);
  EXPECT_EQ(run.list, list);
  EXPECT_EQ(run.log, log);
}

TEST(ListPassesTest, OverviewExample) {
  RecordingProgress progress;
  const auto result =
      testing::RunListPasses("foo Erste\r\nBAR Zweite\r\nFOO Dritte\r\n", {}, progress);
  EXPECT_EQ(result.outcome, SortOutcome::kComplete);
  // FOO Dritte sorts ahead of foo Erste, and the rewrite keeps the first of equal tags, so the
  // line that came last in the input survives.
  EXPECT_EQ(result.sorted, (Lines{"BAR Zweite", "FOO Dritte", "foo Erste"}));
  EXPECT_EQ(result.tagWidth, 3);
  EXPECT_EQ(result.list, "BAR Zweite\r\nFOO Dritte\r\n");
  EXPECT_EQ(result.log, "FOO\r\n");
}

}  // namespace
}  // namespace vukro
