/*
 * Drives a Console with bytes, text and cursor moves, then compares its cells, its cursor and what
 * reached the sink with the expected screen. The fixture fills the screen with one letter per row,
 * A in row 1 to Y in row 25, and keeps that grid in before_ as the reference for cells that must
 * stay and rows that scroll. RecordingSink counts bells and presents and holds the picture last
 * shown. Two tests need no fixture: one maps glyphs to bytes and back, the other reads keys from a
 * console built without a sink.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/cp437.h"
#include "support/grid_picture.h"
#include "support/recording_sink.h"

namespace vukro {
namespace {

using testing::GridPicture;
using testing::RecordingSink;

// A console whose every cell holds a different character, so that a cell
// written or moved by mistake shows.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console_(ConsoleFlavour{}, &sink_) {
    for (int row = 1; row <= kScreenRows; ++row) {
      console_.MoveCursor(1, row);
      std::string line;
      for (int column = 1; column <= kScreenColumns; ++column) {
        line.push_back(static_cast<char>('A' + (row - 1)));
      }
      // The last row stops at 79 letters: text that runs past cell (80, 25) scrolls the screen,
      // which would lose the row of A's.
      console_.WriteText(line.substr(0, row == kScreenRows ? kScreenColumns - 1 : kScreenColumns));
    }
    before_ = console_.grid();
  }

  // Declared before console_, which is given its address: members are built in this order and
  // destroyed in reverse, so the sink outlives the console.
  RecordingSink sink_;
  Console console_;
  CellGrid before_;
};

TEST_F(ConsoleTest, ControlBytesMoveTheCursorAndWriteNoCell) {
  struct Case {
    const char* name;
    std::uint8_t byte;
    Position from;
    Position to;
    int bells;
  };
  const Case cases[] = {
      {"bell", 7, {5, 3}, {5, 3}, 1},
      {"backspace", 8, {5, 3}, {4, 3}, 0},
      {"backspace at column 1", 8, {1, 3}, {1, 3}, 0},
      {"line feed keeps the column", 10, {5, 3}, {5, 4}, 0},
      {"carriage return", 13, {5, 3}, {1, 3}, 0},
      {"carriage return on the last cell", 13, {80, 25}, {1, 25}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.MoveCursor(c.from.column, c.from.row);
    // The sink keeps counting across rows of the table, so only the difference belongs to this
    // byte.
    const int bellsBefore = sink_.bells;
    console_.WriteText(c.byte);
    EXPECT_EQ(console_.cursor(), c.to);
    EXPECT_EQ(sink_.bells - bellsBefore, c.bells);
    EXPECT_TRUE(console_.grid() == before_) << GridPicture(console_.grid());
  }
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrollsWithABlankRowInCurrentAttr) {
  console_.MoveCursor(7, 25);
  console_.currentAttr = 0x1E;
  console_.WriteText(std::string_view("\n", 1));
  EXPECT_EQ(console_.cursor(), (Position{7, 25}));
  for (int row = 1; row < kScreenRows; ++row) {
    // Each row now shows what the one below it held: row 1 reads B's, and the A's are gone.
    EXPECT_EQ(console_.grid().RowText(row), before_.RowText(row + 1)) << "row " << row;
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(console_.grid().at(column, 25), (Cell{' ', 0x1E})) << "column " << column;
  }
}

TEST_F(ConsoleTest, TextWrapsPastColumn80ToTheNextRow) {
  console_.currentAttr = 0x0F;
  console_.MoveCursor(79, 2);
  console_.WriteText("xyz");
  EXPECT_EQ(console_.grid().at(79, 2), (Cell{'x', 0x0F}));
  EXPECT_EQ(console_.grid().at(80, 2), (Cell{'y', 0x0F}));
  EXPECT_EQ(console_.grid().at(1, 3), (Cell{'z', 0x0F}));
  // Wrapping clears nothing, so the cell after z keeps its old letter and colour.
  EXPECT_EQ(console_.grid().at(2, 3), before_.at(2, 3));
  EXPECT_EQ(console_.cursor(), (Position{2, 3}));
}

TEST_F(ConsoleTest, TextPastTheLastCellScrollsTheScreen) {
  console_.currentAttr = 0x4F;
  console_.MoveCursor(80, 25);
  console_.WriteText("xy");
  // x landed in the last cell, then the screen moved up under it.
  EXPECT_EQ(console_.grid().at(80, 24), (Cell{'x', 0x4F}));
  EXPECT_EQ(console_.grid().at(1, 25), (Cell{'y', 0x4F}));
  // Column 1 already holds y; the rest of the row that scrolled in is blank in the current
  // attribute.
  for (int column = 2; column <= kScreenColumns; ++column) {
    EXPECT_EQ(console_.grid().at(column, 25), (Cell{' ', 0x4F})) << "column " << column;
  }
  EXPECT_EQ(console_.grid().RowText(1), before_.RowText(2));
  EXPECT_EQ(console_.cursor(), (Position{2, 25}));
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOffTheScreen) {
  struct Case {
    int column;
    int row;
    Position expected;
  };
  const Case cases[] = {
      {0, 5, {10, 10}},  {81, 5, {10, 10}}, {5, 0, {10, 10}},   {5, 26, {10, 10}},
      {-1, 5, {10, 10}}, {1, 1, {1, 1}},    {80, 25, {80, 25}}, {80, 1, {80, 1}},
  };
  for (const Case& c : cases) {
    // Starts from a known place, so that an ignored move reads back as (10, 10) and not as the
    // result of the row before.
    console_.MoveCursor(10, 10);
    console_.MoveCursor(c.column, c.row);
    EXPECT_EQ(console_.cursor(), c.expected) << "MoveCursor(" << c.column << ", " << c.row << ")";
  }
}

TEST_F(ConsoleTest, ByteZeroIsStoredShownBlankAndAdvances) {
  console_.currentAttr = 0x0C;
  console_.MoveCursor(4, 6);
  // The length is spelled out because a bare "\0" literal would convert to an empty view and write
  // nothing.
  console_.WriteText(std::string_view("\0", 1));
  EXPECT_EQ(console_.grid().at(4, 6), (Cell{0, 0x0C}));
  EXPECT_EQ(Cp437Utf8(0), " ");
  EXPECT_EQ(console_.cursor(), (Position{5, 6}));
}

TEST_F(ConsoleTest, EveryOtherByteIsAGlyph) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 7 && b != 8 && b != 10 && b != 13) all.push_back(static_cast<char>(b));
  }
  console_.MoveCursor(1, 1);
  console_.WriteText(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Turns a zero-based index into one-based screen positions: byte 79 of the text is at column
    // 80 of row 1, and byte 80 at column 1 of row 2.
    const int column = static_cast<int>(i % kScreenColumns) + 1;
    const int row = static_cast<int>(i / kScreenColumns) + 1;
    EXPECT_EQ(console_.grid().at(column, row).ch, static_cast<std::uint8_t>(all[i]))
        << "byte " << i;
  }
  // 256 bytes less the 4 that are acted on leave 252, which is three rows of 80 and 12 cells more,
  // so the cursor ends at column 13 of row 4.
  EXPECT_EQ(console_.cursor(), (Position{static_cast<int>(all.size() % 80) + 1, 4}));
}

// The Windows console shows and reads glyphs as code points, not as UTF-8.
TEST(Cp437Glyphs, EachGlyphIsOneCodePointThatLeadsBackToItsByte) {
  // Byte 0 is left out because it shows the same blank as byte 32, and a blank leads back to 32.
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t point = Cp437CodePoint(byte);
    // Below 0x10000 a code point fits in a single UTF-16 unit, with no surrogate pair.
    EXPECT_LT(point, char32_t{0x10000}) << "byte " << b;
    const bool actedOn = b == 7 || b == 8 || b == 10 || b == 13;
    // Bytes 7, 8, 10 and 13 have glyphs too, but writing those bytes rings the bell or moves the
    // cursor. Their glyphs therefore give 0, as does a character outside the set such as U+20AC.
    EXPECT_EQ(Cp437ByteOfGlyph(point), actedOn ? 0 : byte) << "byte " << b;
  }
  EXPECT_EQ(Cp437CodePoint(0), U' ');
  const struct {
    char32_t point;
    std::uint8_t byte;
  } cases[] = {{U'A', 0x41},      {U'\u00C4', 0x8E}, {U'\u00DF', 0xE1},
               {U'\u2591', 0xB0}, {U'\u263A', 0x01}, {U'\u20AC', 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ByteOfGlyph(c.point), c.byte) << "U+" << std::hex << +c.point;
  }
}

TEST_F(ConsoleTest, WriteLineEndsWithCarriageReturnAndLineFeed) {
  console_.MoveCursor(3, 4);
  console_.WriteLine("ab");
  EXPECT_EQ(console_.grid().Text(1, 6, 4), "DDabDD");
  EXPECT_EQ(console_.cursor(), (Position{1, 5}));

  console_.currentAttr = 0x07;
  console_.MoveCursor(3, 25);
  console_.WriteLine("cd");
  // The line feed on row 25 scrolled the screen, so the text is found one row higher, among the
  // Y's.
  EXPECT_EQ(console_.grid().Text(1, 6, 24), std::string("YYcdYY"));
  EXPECT_EQ(console_.grid().RowText(25), std::string(80, ' '));
  EXPECT_EQ(console_.cursor(), (Position{1, 25}));
}

TEST_F(ConsoleTest, ClearScreenFillsInCurrentAttrAndHomesTheCursor) {
  console_.currentAttr = 0x1F;
  console_.MoveCursor(30, 20);
  console_.ClearScreen();
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    // Stops at the first wrong cell, where EXPECT_EQ could report 2000 of them.
    ASSERT_EQ(console_.grid().linear(i), (Cell{' ', 0x1F})) << "cell " << i;
  }
  EXPECT_EQ(console_.cursor(), (Position{1, 1}));
}

TEST_F(ConsoleTest, WrittenTextIsShownAtOnce) {
  console_.MoveCursor(10, 12);
  const int presents = sink_.presents;
  console_.WriteText("hi");
  // Asks only for a rise, so that the console stays free to present more than once per write.
  EXPECT_GT(sink_.presents, presents);
  EXPECT_EQ(sink_.shown.Text(10, 11, 12), "hi");
  EXPECT_EQ(sink_.cursorShown, (Position{12, 12}));
}

TEST(ConsoleWithoutKeyboard, NoKeyWaitsAndReadingGivesEscape) {
  Console console;
  EXPECT_FALSE(console.KeyWaiting());
  // A caller that reads without a keyboard gets Escape at once and does not wait forever.
  EXPECT_EQ(console.ReadKeyChar(), 27);
}

}  // namespace
}  // namespace vukro
