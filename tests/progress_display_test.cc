/*
 * Drives a progress display through status, reset, pass and report calls, then reads back the
 * console's cells, cursor and attribute, once for each of two console flavours. Every test starts
 * from a new console with the title frame drawn. The bar is row 12, columns 26 to 51, with one
 * column per letter from A to Z, and the status text sits in row 11, columns 21 to 57. Report
 * filters out characters that do not rise within a pass and AdvanceBar paints the rest, while
 * letterRow keeps the letters from pass to pass until ResetBar.
 */
#include "screen/progress_display.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "screen/cell_writer.h"
#include "screen/title_screen.h"
#include "support/grid_picture.h"

namespace vukro {
namespace {

using testing::GridPicture;

// One build's console, named for test names and failure messages.
struct Build {
  const char* name;
  ConsoleFlavour flavour;
};
void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

constexpr Build kDos{"Dos", {Rounding::kHalfAwayFromZero, true}};
constexpr Build kOs2{"Os2", {Rounding::kHalfToEven, false}};
// One dot for each of the 26 letter columns, so kDots.substr(n) is what an untouched bar shows
// after its first n columns.
const std::string kDots(26, '\xF9');

// The screen as the run has it when the first pass starts.
class ProgressDisplayTest : public ::testing::TestWithParam<Build> {
 protected:
  ProgressDisplayTest() : console_(GetParam().flavour), display_(console_) {
    DrawFrame(console_, "          Vukro v0.02");
  }
  std::string Bar() const { return console_.grid().Text(26, 51, 12); }
  bool Dos() const { return GetParam().flavour.cellWriteStoresDirectly; }

  // Must stay declared before display_, which is constructed from it: members are initialised in
  // declaration order.
  Console console_;
  ProgressDisplay display_;
};

// The bytes sit just outside the accepted range 'A' to '[': 64 is one below 'A' and '\\' is one
// above '['. The cursor is parked away from the bar so that a stray move would show, and the grid
// and letters are copied first so that later calls cannot alter them.
TEST_P(ProgressDisplayTest, BytesOutsideTheBarDoNothingAtAll) {
  display_.ResetBar();
  display_.AdvanceBar('C');
  console_.MoveCursor(3, 20);
  const CellGrid before = console_.grid();
  const auto letters = display_.letterRow;
  for (std::uint8_t ch : {std::uint8_t{0}, std::uint8_t{64}, std::uint8_t{'\\'}, std::uint8_t{']'},
                          std::uint8_t{'a'}, std::uint8_t{255}}) {
    display_.AdvanceBar(ch);
    EXPECT_TRUE(console_.grid() == before) << "byte " << int{ch};
    EXPECT_EQ(console_.cursor(), (Position{3, 20})) << "byte " << int{ch};
    EXPECT_EQ(display_.letterRow, letters) << "byte " << int{ch};
  }
}

TEST_P(ProgressDisplayTest, ResetBarShowsDotsAndForgetsTheLetters) {
  display_.ResetBar();
  display_.AdvanceBar('E');
  display_.ResetBar();
  EXPECT_EQ(Bar(), kDots);
  // The row holds dashes although the screen shows dots; the dashes appear once a later AdvanceBar
  // paints up to its letter.
  for (std::uint8_t entry : display_.letterRow) EXPECT_EQ(entry, '-');
  EXPECT_EQ(console_.cursor(), (Position{52, 12}));
}

TEST_P(ProgressDisplayTest, AfterResetALetterShowsDashesBeforeItAndDotsAfter) {
  display_.ResetBar();
  display_.AdvanceBar('C');
  // 'C' is entry 2, so it lands in column 26 + 2 = 28 and the cursor stops at 29.
  EXPECT_EQ(Bar(), "--C" + kDots.substr(3));
  EXPECT_EQ(display_.letterRow[2], 'C');
  EXPECT_EQ(console_.cursor(), (Position{29, 12}));
}

TEST_P(ProgressDisplayTest, CloseBracketShowsAllEntriesAndChangesNone) {
  display_.ResetBar();
  display_.AdvanceBar('B');
  display_.AdvanceBar('F');
  const auto letters = display_.letterRow;
  // '[' is the byte after 'Z': it paints all 26 entries, which leaves the cursor at 26 + 26 = 52,
  // but has no entry of its own to store.
  display_.AdvanceBar('[');
  EXPECT_EQ(display_.letterRow, letters);
  EXPECT_EQ(Bar(), "-B---F" + std::string(20, '-'));
  EXPECT_EQ(console_.cursor(), (Position{52, 12}));
}

TEST_P(ProgressDisplayTest, BeforeAnyResetUnreportedLettersShowBlank) {
  display_.StartPass();
  display_.Report('A');
  display_.Report('D');
  const CellGrid& grid = console_.grid();
  EXPECT_EQ(grid.at(26, 12).ch, 'A');
  // Without a ResetBar the entries for B and C are still byte 0, not '-', and are painted as such.
  EXPECT_EQ(grid.at(27, 12).ch, 0);
  EXPECT_EQ(grid.at(28, 12).ch, 0);
  EXPECT_EQ(grid.at(29, 12).ch, 'D');
  EXPECT_EQ(grid.Text(30, 51, 12), kDots.substr(4));
}

TEST_P(ProgressDisplayTest, OnlyRisingCharactersReachTheBar) {
  display_.ResetBar();
  display_.StartPass();
  // A pass starts below every letter, so its first letter gets through.
  EXPECT_EQ(display_.barLetter, 1);
  display_.Report('D');
  display_.Report('B');  // below D: ignored
  EXPECT_EQ(display_.barLetter, 'D');
  EXPECT_EQ(Bar(), "---D" + kDots.substr(4));
  // 'a' (97) raises barLetter although AdvanceBar ignores it. B to Z (66 to 90) then lie below the
  // mark, so the bar stands still for the rest of the pass.
  display_.Report('a');
  EXPECT_EQ(display_.barLetter, 'a');
  const CellGrid before = console_.grid();
  for (std::uint8_t ch = 'B'; ch <= 'Z'; ++ch) display_.Report(ch);
  EXPECT_EQ(display_.barLetter, 'a');
  EXPECT_TRUE(console_.grid() == before);
  EXPECT_EQ(display_.letterRow[5], '-');
}

TEST_P(ProgressDisplayTest, TheBarIsWrittenInCurrentAttr) {
  // Needed first: ShowStatus leaves currentAttr at 7, and the bar takes its colour from there.
  display_.ShowStatus("Sortiere das Indexfile");
  display_.ResetBar();
  display_.AdvanceBar('B');
  for (int column = 26; column <= 51; ++column) {
    EXPECT_EQ(console_.grid().at(column, 12).attr, 7) << "column " << column;
  }
}

TEST_P(ProgressDisplayTest, StatusTextsAreCentredInLightGreyOnABlackField) {
  struct Case {
    std::string_view text;
    int dos;
    int os2;
  };
  // The field has 37 columns. An 18-character text leaves 19 spare: kDos puts 9 of them on the
  // left (column 30), kOs2 puts 10 (column 31). With 28 characters 9 are spare, and both put 4 on
  // the left (column 25).
  const Case cases[] = {
      {"Schreibe Indexfile", 30, 31},
      {"Sortiere das Indexfile", 28, 29},
      {"Dupes raus und neu schreiben", 25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    display_.ShowStatus(c.text);
    const int start = Dos() ? c.dos : c.os2;
    const int end = start + static_cast<int>(c.text.size());
    EXPECT_EQ(
        CentredWriteColumn(GetParam().flavour.rounding, 21, 57, static_cast<int>(c.text.size())),
        start);
    for (int column = 21; column <= 57; ++column) {
      const Cell& cell = console_.grid().at(column, 11);
      if (column >= start && column < end) {
        EXPECT_EQ(cell, (Cell{static_cast<std::uint8_t>(c.text[column - start]), 7}))
            << "column " << column;
      } else {
        EXPECT_EQ(cell, (Cell{' ', 0})) << "column " << column;
      }
    }
    EXPECT_EQ(console_.currentAttr, 7);
    EXPECT_EQ(console_.cursor(), (Position{end, 11}));
    EXPECT_EQ(console_.grid().at(20, 11).ch, '[');
    EXPECT_EQ(console_.grid().at(58, 11).ch, ']');
  }
}

TEST_P(ProgressDisplayTest, AShorterStatusLeavesNothingOfTheLongerOne) {
  display_.ShowStatus("Dupes raus und neu schreiben");
  display_.ShowStatus("X");
  const std::string field = console_.grid().Text(21, 57, 11);
  // One character leaves 36 spare columns, 18 on either side, so both flavours agree here.
  EXPECT_EQ(field, std::string(18, ' ') + "X" + std::string(18, ' '));
}

TEST_P(ProgressDisplayTest, AnEmptyStatusBlanksTheField) {
  display_.ShowStatus("Schreibe Indexfile");
  display_.ShowStatus("");
  for (int column = 21; column <= 57; ++column) {
    EXPECT_EQ(console_.grid().at(column, 11), (Cell{' ', 0})) << "column " << column;
  }
  // With no text the cursor stays at the computed start column, which still differs by flavour.
  EXPECT_EQ(console_.cursor(), (Position{Dos() ? 40 : 39, 11}));
}

TEST_P(ProgressDisplayTest, AWholeRunOfPasses) {
  // Index pass, sort, duplicate removal, as the run drives them.
  display_.ShowStatus("Schreibe Indexfile");
  display_.StartPass();
  // The B and the second F do not rise above the first F, so just F (entry 5) and K (entry 10) are
  // stored.
  for (std::uint8_t ch : {'F', 'B', 'F', 'K'}) display_.Report(ch);
  std::string indexBar(11, '\0');  // no ResetBar yet: unreported letters are byte 0
  indexBar[5] = 'F';
  indexBar[10] = 'K';
  EXPECT_EQ(Bar(), indexBar + kDots.substr(11)) << GridPicture(console_.grid(), 10, 13);

  display_.ShowStatus("Sortiere das Indexfile");
  display_.ResetBar();
  display_.StartPass();
  // 'f' moves barLetter on but paints nothing, so the dots after F stay.
  for (std::uint8_t ch : {'B', 'F', 'f'}) display_.Report(ch);
  EXPECT_EQ(Bar(), "-B---F" + kDots.substr(6));

  display_.ShowStatus("Dupes raus und neu schreiben");
  display_.ResetBar();
  display_.StartPass();
  for (std::uint8_t ch : {'B', 'F'}) display_.Report(ch);
  // Closes the bar directly, turning the 20 dots after F into dashes.
  display_.AdvanceBar('[');
  EXPECT_EQ(Bar(), "-B---F" + std::string(20, '-'));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// which limits what Build::name may hold.
INSTANTIATE_TEST_SUITE_P(BothBuilds, ProgressDisplayTest, ::testing::Values(kDos, kOs2),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace vukro
