// The three passes against a plain in-memory model of what they must do.

#include "support/list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/list_pipeline.h"

namespace vukro {
namespace {

using testing::PassOptions;
using testing::PassResult;
using testing::RecordingProgress;
using testing::RunListPasses;
using Lines = std::vector<std::string>;

// ---- The model -------------------------------------------------------------

/// What the model makes of a list file's bytes with these options.
testing::ModelResult RunModel(const std::string& bytes, const PassOptions& options) {
  testing::ModelResult model =
      testing::ModelCleanup(testing::ModelLines(bytes, options.ctrlZEndsData), options.chaosMode);
  // The model makes its log regardless of withLog, so it is emptied here to match a run without
  // one.
  if (!options.withLog) model.log.clear();
  return model;
}

// ---- Random lists ----------------------------------------------------------

class ListMaker {
 public:
  // A fixed seed makes a failing round repeatable within one build. Another standard library or
  // compiler may give other lists, since the distribution's mapping and the order in which
  // operands of + are evaluated are not fixed. Adding or removing a draw changes everything
  // generated after it.
  explicit ListMaker(std::uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Tag() {
    // A short fixed set makes the same tag turn up many times in a list, often in different letter
    // case, which random bytes would rarely do.
    static const char* const kTags[] = {"FIDO",
                                        "FIDONEWS",
                                        "fido.net",
                                        "NET_DEV",
                                        "Net.Dev",
                                        "a",
                                        "A",
                                        "Z",
                                        "_UNDER",
                                        "\xDB",
                                        "\xDB\xDB",
                                        "\xDC"
                                        "X",
                                        "\xFF",
                                        "\x84rger",
                                        "\x8E"
                                        "RGER",
                                        "tab\tin",
                                        "9LIVES",
                                        "[BR",
                                        "zz",
                                        "\xDA"
                                        "Z",
                                        "\x7F"};
    if (Below(8) == 0) {  // a fresh tag now and then
      std::string tag;
      const int length = 1 + Below(12);
      for (int i = 0; i < length; ++i) tag += TagByte();
      return tag;
    }
    std::string tag = kTags[Below(sizeof kTags / sizeof kTags[0])];
    if (Below(3) == 0) {  // the same tag in another letter case
      for (char& ch : tag) {
        // Each ASCII letter changes case with a chance of one half; bytes from 0x80 up stay as
        // they are.
        if (ch >= 'A' && ch <= 'Z' && Below(2))
          ch = static_cast<char>(ch + 32);
        else if (ch >= 'a' && ch <= 'z' && Below(2))
          ch = static_cast<char>(ch - 32);
      }
    }
    return tag;
  }

  std::string Line() {
    switch (Below(20)) {
      case 0:
        return "";
      case 1:
        return std::string(1 + Below(3), ' ') + Tag() + " lead";
      case 2:
        return "\xDB";
      case 3:
        return Tag() + " " + std::string(240 + Below(40), 'd');  // often over 255
      case 4:
        // Lengths run from 250 to 269, and those from 255 up become the same line once cut to 255
        // characters.
        return std::string(250 + Below(20), 'T');  // a key of up to 255
      case 5:
        return Tag() + "\t" + Description();
      default:
        return Tag() + std::string(1 + Below(4), ' ') + Description() + (Below(6) == 0 ? "  " : "");
    }
  }

  std::string Description() {
    std::string text;
    const int words = Below(4);
    for (int w = 0; w < words; ++w) {
      if (w > 0) text += ' ';
      const int length = 1 + Below(8);
      for (int i = 0; i < length; ++i) text += TagByte();
    }
    return text;
  }

  std::string Ending() {
    switch (Below(4)) {
      case 0:
        return "\r";
      case 1:
        return "\n";
      default:
        return "\r\n";
    }
  }

  std::string List(int lineCount) {
    std::string bytes;
    for (int i = 0; i < lineCount; ++i) {
      bytes += Line();
      // The last line goes without an ending half the time. The list can hold fewer lines than
      // asked for: an empty line between a CR and an LF turns them into one CR LF, and an empty
      // last line without an ending adds nothing.
      if (i + 1 < lineCount || Below(2)) bytes += Ending();
    }
    if (Below(25) == 0) bytes += "\x1A";
    if (Below(40) == 0)
      bytes.insert(bytes.begin() + Below(static_cast<int>(bytes.size()) + 1), '\x1A');
    return bytes;
  }

 private:
  // Never gives a space, tab, NUL, CR, LF or 0x1A, so a generated tag or word cannot split a line
  // or end the data by accident.
  char TagByte() {
    switch (Below(6)) {
      case 0:
        return static_cast<char>(0x80 + Below(128));
      case 1:
        return static_cast<char>(0xDA + Below(38));  // around the mark and above
      case 2:
        return static_cast<char>('a' + Below(26));
      default:
        return static_cast<char>(0x21 + Below(94));
    }
  }

  std::mt19937 random_;
};

void ExpectMatchesModel(const std::string& bytes, const PassOptions& options,
                        const std::string& what) {
  // An ASSERT that fails returns from this function alone, so a caller's loop goes on with its
  // next round; the text in what tells the rounds apart.
  RecordingProgress progress;
  const PassResult result = RunListPasses(bytes, options, progress);
  const testing::ModelResult model = RunModel(bytes, options);
  ASSERT_EQ(result.outcome, SortOutcome::kComplete) << what;
  ASSERT_EQ(result.sorted, model.sorted) << what;
  ASSERT_EQ(result.tagWidth, model.tagWidth) << what;
  ASSERT_EQ(result.list, model.list) << what;
  ASSERT_EQ(result.log, model.log) << what;
}

/// Bounds from tiny (one-line runs, a fan-in of 2, one-record buffers, so
/// that merges go through several levels) to the defaults.
SortLimits SomeLimits(ListMaker& maker) {
  // One case in four keeps the defaults, one limits runs by bytes (100 to 3099) and two by lines
  // (1 to 9). The fan-in is at least 2, because merging one run at a time would never reduce their
  // number. With one-line runs and a fan-in of 2, 129 lines need 8 levels of merging.
  SortLimits limits;
  switch (maker.Below(4)) {
    case 0:
      return limits;
    case 1:
      limits.runBytes = static_cast<std::size_t>(100 + maker.Below(3000));
      break;
    default:
      limits.runLines = static_cast<std::size_t>(1 + maker.Below(9));
      break;
  }
  limits.fanIn = static_cast<std::size_t>(2 + maker.Below(4));
  limits.readRecords = static_cast<std::size_t>(1 + maker.Below(4));
  return limits;
}

TEST(ListModelTest, RandomSmallListsMatchTheModel) {
  ListMaker maker(20240611);
  const int kSizes[] = {0, 1, 2, 49, 50, 51, 99, 100, 101};
  for (int round = 0; round < 2500; ++round) {
    // Every fourth round takes a size from the table, which lies around the multiples of 50 where
    // the sort checks for a stop: round 12 uses index 3, which is 49 lines. The other rounds have
    // 0 to 129 lines.
    const int lines = round % 4 == 0 ? kSizes[round / 4 % 9] : maker.Below(130);
    const std::string bytes = maker.List(lines);
    PassOptions options;
    options.ctrlZEndsData = maker.Below(2) == 0;
    options.chaosMode = maker.Below(3) == 0;
    options.withLog = maker.Below(4) != 0;
    options.limits = SomeLimits(maker);
    ExpectMatchesModel(bytes, options, "round " + std::to_string(round));
  }
}

TEST(ListModelTest, EscapeLeavesTheFirstPassesOutput) {
  ListMaker maker(777);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = maker.List(maker.Below(260));
    const int passesBeforeEscape = maker.Below(7);
    RecordingProgress progress;
    // Checks count from 1, so letting none pass means stopping at the first.
    progress.stopAtCheck = static_cast<std::size_t>(passesBeforeEscape + 1);
    PassOptions options;
    options.limits = SomeLimits(maker);
    const PassResult result = RunListPasses(bytes, options, progress);
    // Default options fit here because this test changes nothing but the limits, which the model
    // does not use.
    const testing::ModelResult model = RunModel(bytes, {});
    const std::size_t total = model.sorted.size();
    // There is one check for each started block of 50 lines and one more at the end. With 120
    // lines that is 3 + 1 = 4: stopping after one passed check leaves 100 lines, and stopping
    // after three leaves all 120 yet still counts as stopped. An empty list has one check.
    const std::size_t passes = (total + 49) / 50 + 1;
    const std::size_t emitted =
        std::min(total, 50 * static_cast<std::size_t>(passesBeforeEscape + 1));
    const std::string what = "round " + std::to_string(round);
    if (static_cast<std::size_t>(passesBeforeEscape) < passes) {
      EXPECT_EQ(result.outcome, SortOutcome::kStopped) << what;
      EXPECT_EQ(result.sorted, Lines(model.sorted.begin(), model.sorted.begin() + emitted)) << what;
      EXPECT_EQ(result.list, "") << what;  // no rewrite after a stop
    } else {
      EXPECT_EQ(result.outcome, SortOutcome::kComplete) << what;
      EXPECT_EQ(result.sorted, model.sorted) << what;
    }
  }
}

TEST(ListModelTest, MoreLinesThanOneRunHolds) {
  ListMaker maker(65537);
  const std::string bytes = maker.List(70000);
  // The limits stay at their defaults, so the list is split into runs at the real bounds.
  PassOptions options;
  ExpectMatchesModel(bytes, options, "70000 lines");
}

TEST(ListModelTest, OneTagKeyAcrossTwoRuns) {
  // More lines than one run holds by default, all with one TagKey: only
  // their places in the list order them, within a run and across runs.
  std::string bytes;
  // The number makes each line unique, so two lines with equal keys that changed places would show
  // up in the comparison.
  for (int i = 0; i < 66000; ++i) bytes += (i % 2 ? "echo " : "ECHO ") + std::to_string(i) + "\r\n";
  PassOptions options;
  options.chaosMode = true;
  ExpectMatchesModel(bytes, options, "66000 equal keys");
}

}  // namespace
}  // namespace vukro
