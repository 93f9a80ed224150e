/*
 * Checks where CellWrite, CentredCellWrite and CentredWrite put text on two console flavours,
 * comparing cells, cursor and attribute with fixed values. On the DOS flavour CellWrite stores its
 * bytes straight as glyphs and leaves cursor and currentAttr alone; on the OS/2 flavour it writes
 * at the cursor, acts on control bytes and leaves both changed. The flavours also round halves
 * differently, which moves some centred texts by one column. Each test builds its own consoles, so
 * none depends on another's output.
 */
#include "screen/cell_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/grid_picture.h"
#include "support/recording_sink.h"

namespace vukro {
namespace {

using testing::GridPicture;
using testing::RecordingSink;

constexpr ConsoleFlavour kDos{Rounding::kHalfAwayFromZero, true};
constexpr ConsoleFlavour kOs2{Rounding::kHalfToEven, false};

// A text of `n` distinct letters, so a shifted start shows.
std::string Text(int n) {
  std::string text;
  // Past 26 the letters start over, but neighbours still differ, so a text shifted by one column
  // never compares equal.
  for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

struct ColumnCase {
  int length;
  int dos;
  int os2;
};

TEST(CentredCellWrite, StartColumnsOfBothBuilds) {
  // The columns follow 41 - length / 2, so only odd lengths meet a half. Length 1 gives 40.5,
  // which is 41 away from zero and 40 to even; length 3 gives 39.5, which is 40 either way.
  const ColumnCase cases[] = {
      {0, 41, 41}, {1, 41, 40},  {2, 40, 40},  {3, 40, 40},  {4, 39, 39}, {5, 39, 38},
      {6, 38, 38}, {37, 23, 22}, {48, 17, 17}, {49, 17, 16}, {67, 8, 8},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    EXPECT_EQ(CentredCellColumn(Rounding::kHalfAwayFromZero, c.length), c.dos);
    EXPECT_EQ(CentredCellColumn(Rounding::kHalfToEven, c.length), c.os2);
    // An empty text stores no cell whose attribute could be checked.
    if (c.length == 0) continue;
    const std::string text = Text(c.length);
    for (auto [flavour, column] : {std::pair{kDos, c.dos}, std::pair{kOs2, c.os2}}) {
      Console console(flavour);
      CentredCellWrite(console, 7, 15, 0, text);
      EXPECT_EQ(console.grid().Text(column, column + c.length - 1, 7), text)
          << GridPicture(console.grid(), 7, 7);
      EXPECT_EQ(console.grid().at(column, 7).attr, 15);
      // Blank neighbours on either side show that the text was not also written one cell too far.
      EXPECT_EQ(console.grid().at(column - 1, 7).ch, ' ');
      EXPECT_EQ(console.grid().at(column + c.length, 7).ch, ' ');
    }
  }
}

TEST(CentredWrite, StartColumnsInTheStatusFieldOfBothBuilds) {
  // The columns follow 39 - round((length - 1) / 2), so here even lengths meet the half. Length 2
  // rounds 0.5 to 1 or 0, giving 38 or 39; length 0 rounds -0.5 to -1 or 0, giving 40 or 39.
  const ColumnCase cases[] = {
      {0, 40, 39}, {1, 39, 39},  {2, 38, 39},  {3, 38, 38},  {4, 37, 37},  {5, 37, 37},
      {6, 36, 37}, {18, 30, 31}, {22, 28, 29}, {28, 25, 25}, {37, 21, 21},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    EXPECT_EQ(CentredWriteColumn(Rounding::kHalfAwayFromZero, 21, 57, c.length), c.dos);
    EXPECT_EQ(CentredWriteColumn(Rounding::kHalfToEven, 21, 57, c.length), c.os2);
    const std::string text = Text(c.length);
    for (auto [flavour, column] : {std::pair{kDos, c.dos}, std::pair{kOs2, c.os2}}) {
      Console console(flavour);
      console.currentAttr = 0x0C;
      CentredWrite(console, 21, 57, 11, text);
      EXPECT_EQ(console.grid().Text(column, column + c.length - 1, 11), text);
      if (c.length > 0) {
        EXPECT_EQ(console.grid().at(column, 11).attr, 0x0C);
      }
      // Holds for length 0 too: the cursor then stands at the computed start column.
      EXPECT_EQ(console.cursor(), (Position{column + c.length, 11}));
    }
  }
}

// A DOS console with a cursor and an attribute of its own that CellWrite
// must leave alone.
class DosCellWrite : public ::testing::Test {
 protected:
  DosCellWrite() : console_(kDos, &sink_) {
    console_.MoveCursor(10, 20);
    console_.currentAttr = 0x1E;
    before_ = console_.grid();
  }
  void ExpectCursorAndAttrUnchanged() {
    EXPECT_EQ(console_.cursor(), (Position{10, 20}));
    EXPECT_EQ(console_.currentAttr, 0x1E);
  }

  // Declared before console_, which is built with its address, and so destroyed after it.
  RecordingSink sink_;
  Console console_;
  CellGrid before_;
};

TEST_F(DosCellWrite, StoresCellsAndLeavesCursorAndAttribute) {
  CellWrite(console_, 5, 3, 15, 0, "ab");
  EXPECT_EQ(console_.grid().at(5, 3), (Cell{'a', 15}));
  EXPECT_EQ(console_.grid().at(6, 3), (Cell{'b', 15}));
  EXPECT_EQ(console_.grid().at(7, 3), before_.at(7, 3));
  ExpectCursorAndAttrUnchanged();
  // Shown at once.
  EXPECT_EQ(sink_.shown.Text(5, 6, 3), "ab");
}

TEST_F(DosCellWrite, AnEmptyTextChangesNothing) {
  CellWrite(console_, 5, 3, 15, 0, "");
  EXPECT_TRUE(console_.grid() == before_);
  ExpectCursorAndAttrUnchanged();
}

TEST_F(DosCellWrite, ControlBytesAreShownAsGlyphsOnTheSameRow) {
  // Five bytes for columns 30 to 34: the last escape ends before the "x", which is no hex digit.
  const std::string text = "\x07\x08\x0a\x0dx";
  CellWrite(console_, 30, 4, 7, 0, text);
  EXPECT_EQ(console_.grid().Text(30, 34, 4), text);
  EXPECT_EQ(console_.grid().Text(30, 34, 5), before_.Text(30, 34, 5));
  EXPECT_EQ(sink_.bells, 0);
  ExpectCursorAndAttrUnchanged();
}

TEST_F(DosCellWrite, AttributeIsForegroundPlusSixteenTimesBackground) {
  struct Case {
    int fg;
    int bg;
    std::uint8_t attr;
  };
  // The sum is cut to a byte: background 16 gives 256, which is 0x00. Foreground 20 is not masked
  // and spills into the background bits as 0x14.
  const Case cases[] = {{4, 7, 0x74}, {15, 1, 0x1F}, {8, 0, 0x08}, {0, 16, 0x00}, {20, 0, 0x14}};
  for (const Case& c : cases) {
    CellWrite(console_, 1, 1, c.fg, c.bg, "x");
    EXPECT_EQ(console_.grid().at(1, 1).attr, c.attr) << "fg " << c.fg << " bg " << c.bg;
  }
  ExpectCursorAndAttrUnchanged();
}

TEST_F(DosCellWrite, RunsOnIntoTheNextRowAndNeverScrolls) {
  CellWrite(console_, 80, 3, 7, 0, "xy");
  EXPECT_EQ(console_.grid().at(80, 3).ch, 'x');
  EXPECT_EQ(console_.grid().at(1, 4).ch, 'y');

  // Only two cells are left on the screen, so "rs" is dropped. Row 1 would change if the text
  // wrapped to the top, row 24 if the screen scrolled.
  CellWrite(console_, 79, 25, 7, 0, "pqrs");
  EXPECT_EQ(console_.grid().Text(79, 80, 25), "pq");
  EXPECT_EQ(console_.grid().RowText(1), before_.RowText(1));
  EXPECT_EQ(console_.grid().RowText(24), before_.RowText(24));
  ExpectCursorAndAttrUnchanged();
}

TEST(Os2CellWrite, MovesTheCursorAndSetsTheAttribute) {
  Console console(kOs2);
  console.currentAttr = 0x1E;
  CellWrite(console, 5, 3, 15, 0, "ab");
  EXPECT_EQ(console.grid().at(5, 3), (Cell{'a', 15}));
  EXPECT_EQ(console.grid().at(6, 3), (Cell{'b', 15}));
  EXPECT_EQ(console.cursor(), (Position{7, 3}));
  EXPECT_EQ(console.currentAttr, 15);
}

TEST(Os2CellWrite, AnEmptyTextStillMovesTheCursorAndSetsTheAttribute) {
  Console console(kOs2);
  CellWrite(console, 12, 9, 4, 1, "");
  EXPECT_EQ(console.cursor(), (Position{12, 9}));
  EXPECT_EQ(console.currentAttr, 0x14);
  // A fresh console of the same flavour stands for the untouched grid.
  EXPECT_TRUE(console.grid() == Console(kOs2).grid());
}

TEST(Os2CellWrite, ControlBytesAreActedOn) {
  Console console(kOs2);
  // The line feed goes down a row and keeps the column: "a" leaves the cursor at (31, 4), so "b"
  // lands at (31, 5).
  CellWrite(console, 30, 4, 7, 0, "a\nb");
  EXPECT_EQ(console.grid().at(30, 4).ch, 'a');
  EXPECT_EQ(console.grid().at(31, 5).ch, 'b');
  EXPECT_EQ(console.grid().at(31, 4).ch, ' ');
  EXPECT_EQ(console.cursor(), (Position{32, 5}));
}

TEST(Os2CellWrite, ForegroundAbove15BlinksAndBackgroundWrapsAtEight) {
  Console console(kOs2);
  // 20 is 16 + 4, which becomes blink plus colour 4; background 9 keeps only its low three bits,
  // 1. Together that is 0x94, where the DOS flavour would simply add the numbers.
  CellWrite(console, 1, 1, 20, 9, "x");
  EXPECT_EQ(console.currentAttr, 0x80 | 0x10 | 4);
  EXPECT_EQ(console.grid().at(1, 1).attr, 0x94);
}

TEST(Os2CellWrite, AnOffScreenPositionWritesAtTheOldCursor) {
  Console console(kOs2);
  console.MoveCursor(7, 7);
  // Column 0 does not exist, so the cursor stays at (7, 7) and the text goes there, not to row 3.
  CellWrite(console, 0, 3, 7, 0, "z");
  EXPECT_EQ(console.grid().at(7, 7).ch, 'z');
  EXPECT_EQ(console.cursor(), (Position{8, 7}));
}

TEST(CellWrite, BothBuildsShowTheSameCellsForOneRowTexts) {
  Console dos(kDos);
  Console os2(kOs2);
  for (Console* console : {&dos, &os2}) {
    CellWrite(*console, 11, 2, 7, 0, "Zeile eins");
    CellWrite(*console, 70, 8, 8, 0, "bis zum Rand");
    // An even length starts at column 17 under either rounding; an odd one such as 49 would make
    // the grids differ.
    CentredCellWrite(*console, 15, 15, 0, std::string(48, 'M'));
  }
  EXPECT_TRUE(dos.grid() == os2.grid()) << GridPicture(dos.grid()) << GridPicture(os2.grid());
}

}  // namespace
}  // namespace vukro
