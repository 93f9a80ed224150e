/*
 * Compares the cells, cursor and attribute that DrawTitle and DrawFrame leave on a console with
 * expected values, for a DOS and an OS/2 flavour. Drawn prepares a console per call, so no state
 * passes between tests. The frame is checked against pieces spelled out here, the title against
 * LogoRows, whose own shape has separate tests. Columns and rows count from 1, while strings and
 * the logo array count from 0, hence the offsets of 11 and 1.
 */
#include "screen/title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/grid_picture.h"

namespace vukro {
namespace {

using testing::GridPicture;

// Both labels are 21 bytes long, 10 blanks and 11 characters or 8 and 13, so either one fills
// columns 11 to 31 of row 8. The cell test indexes them over that whole range, so a shorter label
// would be read past its end.
constexpr std::string_view kDosLabel = "          Vukro v0.02";
constexpr std::string_view kOs2Label = "        Vukro/2 v0.02";
constexpr ConsoleFlavour kDos{Rounding::kHalfAwayFromZero, true};
constexpr ConsoleFlavour kOs2{Rounding::kHalfToEven, false};
// A start-up attribute with a coloured background: it must stay visible
// wherever the title and frame write nothing.
constexpr std::uint8_t kStartAttr = 0x1E;

struct Flavoured {
  const char* name;
  ConsoleFlavour flavour;
  std::string_view label;
};
const Flavoured kBuilds[] = {{"DOS", kDos, kDosLabel}, {"OS/2", kOs2, kOs2Label}};

// The attribute is set before drawing because the blanks around the picture are expected to carry
// it.
Console Drawn(const Flavoured& build, bool frame) {
  Console console(build.flavour);
  console.currentAttr = kStartAttr;
  if (frame) {
    DrawFrame(console, build.label);
  } else {
    DrawTitle(console, build.label);
  }
  return console;
}

// What the frame holds, as the pieces it is written in: first column, row,
// attribute, bytes.
struct Piece {
  int column;
  int row;
  std::uint8_t attr;
  std::string bytes;
};

std::string Lines(int count) { return std::string(count, '\xC4'); }

// In rows 10 and 13 a piece starts where the one before it ends: 13 plus 6 bytes gives 19, plus 5
// gives 24, and so on up to column 66. In rows 11 and 12 the gaps between pieces keep the start
// attribute.
std::vector<Piece> FramePieces() {
  return {
      {13, 10, 15, "\xFE\xFE\xF0=\xC4\xC4"},
      {19, 10, 7, Lines(5)},
      {24, 10, 15, Lines(6)},
      {30, 10, 7, Lines(5)},
      {35, 10, 15, Lines(2)},
      {37, 10, 7, Lines(9)},
      {46, 10, 15, Lines(8)},
      {54, 10, 7, Lines(7)},
      {61, 10, 15, "\xC4\xC4=\xF0\xFE\xFE"},
      {13, 11, 15, "\xFE"},
      {66, 11, 15, "\xFE"},
      {20, 11, 7, "["},
      {58, 11, 7, "]"},
      {13, 12, 15, "\xFE"},
      {66, 12, 15, "\xFE"},
      {25, 12, 7, "[" + std::string(26, '\xF9') + "]"},
      {13, 13, 15, "\xFE\xFE\xF0=" + Lines(7)},
      {24, 13, 7, Lines(3)},
      {27, 13, 15, Lines(6)},
      {33, 13, 7, Lines(6)},
      {39, 13, 15, Lines(3)},
      {42, 13, 7, Lines(8)},
      {50, 13, 15, Lines(5)},
      {55, 13, 7, Lines(4)},
      {59, 13, 15, Lines(4) + "=\xF0\xFE\xFE"},
  };
}

TEST(DrawFrame, RowsNineToTwentyFiveCellForCell) {
  for (const Flavoured& build : kBuilds) {
    SCOPED_TRACE(build.name);
    const Console console = Drawn(build, true);
    // Every cell of rows 9..25 is a blank in the start attribute, except
    // the frame's own cells.
    CellGrid expected;
    for (int row = 9; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) expected.at(column, row) = {' ', kStartAttr};
    }
    for (const Piece& piece : FramePieces()) {
      for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
        // Bytes such as 0xFE are negative where char is signed, so they are converted before they
        // are compared as cell values.
        expected.at(piece.column + static_cast<int>(i), piece.row) =
            Cell{static_cast<std::uint8_t>(piece.bytes[i]), piece.attr};
      }
    }
    for (int row = 9; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const Cell& got = console.grid().at(column, row);
        const Cell& want = expected.at(column, row);
        EXPECT_TRUE(got == want) << "(" << column << ", " << row << "): byte " << int{got.ch}
                                 << " attr " << int{got.attr} << ", expected byte " << int{want.ch}
                                 << " attr " << int{want.attr};
      }
    }
    // The last piece starts at column 59 and has 8 bytes, so it ends at 66 and the cursor rests
    // one further, still in that piece's attribute 15.
    EXPECT_EQ(console.cursor(), (Position{67, 13}));
    EXPECT_EQ(console.currentAttr, 15);
  }
}

TEST(DrawFrame, BothBuildsShowTheSameScreenButForTheLabel) {
  Console dos = Drawn(kBuilds[0], true);
  // Drawn would use the OS/2 label, so this console is set up by hand with the DOS one; then the
  // whole grids must be equal, row 8 included.
  Console os2(kOs2);
  os2.currentAttr = kStartAttr;
  DrawFrame(os2, kDosLabel);
  EXPECT_TRUE(dos.grid() == os2.grid()) << GridPicture(dos.grid()) << GridPicture(os2.grid());
}

TEST(LogoRows, GeometryAndGlyphs) {
  const auto& logo = LogoRows();
  for (int row = 1; row <= 8; ++row) {
    const std::string_view text = logo[row - 1];
    EXPECT_EQ(text.size(), row <= 3 ? 54u : 57u) << "row " << row;
    bool inked = false;
    for (char ch : text) {
      const auto b = static_cast<std::uint8_t>(ch);
      EXPECT_TRUE(b == ' ' || (b >= 0xDB && b <= 0xDF)) << "row " << row << " byte " << int{b};
      inked = inked || b != ' ';
    }
    // Row 8 may be blank.
    if (row <= 7) {
      EXPECT_TRUE(inked) << "row " << row << " carries no letter";
    }
  }
  // The label later overwrites these 21 columns, so ink here would be lost.
  EXPECT_EQ(logo[7].substr(0, 21), std::string(21, ' '));
}

TEST(LogoRows, FiveLettersSideBySide) {
  // Columns blank on every row split the logo into its letters.
  const auto& logo = LogoRows();
  int letters = 0;
  bool inLetter = false;
  for (std::size_t column = 0; column < 57; ++column) {
    bool inked = false;
    for (std::string_view row : logo) {
      // The first three rows are 54 wide, not 57, so the length is checked before indexing.
      inked = inked || (column < row.size() && row[column] != ' ');
    }
    // Counts a letter at the step from a blank column to an inked one, so a letter several columns
    // wide counts once.
    if (inked && !inLetter) ++letters;
    inLetter = inked;
  }
  EXPECT_EQ(letters, 5) << GridPicture(Drawn(kBuilds[0], false).grid(), 1, 8);
}

TEST(DrawTitle, LogoLabelAndUntouchedCells) {
  for (const Flavoured& build : kBuilds) {
    SCOPED_TRACE(build.name);
    const Console console = Drawn(build, false);
    const auto& logo = LogoRows();
    for (int row = 1; row <= 8; ++row) {
      // The last logo column: 10 + 54 = 64 in rows 1 to 3, 10 + 57 = 67 below.
      const int last = 10 + static_cast<int>(logo[row - 1].size());
      for (int column = 1; column <= 80; ++column) {
        const Cell& cell = console.grid().at(column, row);
        // Tested before the logo, whose range also contains these columns.
        if (row == 8 && column >= 11 && column <= 31) {
          EXPECT_EQ(cell, (Cell{static_cast<std::uint8_t>(build.label[column - 11]), 8}))
              << "label cell " << column;
        } else if (column >= 11 && column <= last) {
          EXPECT_EQ(cell, (Cell{static_cast<std::uint8_t>(logo[row - 1][column - 11]), 7}))
              << "logo cell (" << column << ", " << row << ")";
        } else {
          EXPECT_EQ(cell, (Cell{' ', kStartAttr})) << "cell (" << column << ", " << row << ")";
        }
      }
    }
    for (int row = 9; row <= 25; ++row) {
      EXPECT_EQ(console.grid().RowText(row), std::string(80, ' '));
    }
  }
}

TEST(DrawTitle, VersionLabelsCoverTheLogoRowWithDarkGreyBlanks) {
  struct Case {
    const Flavoured& build;
    int firstLetter;  // the label's blanks cover columns 11 .. firstLetter - 1
    std::string_view text;
  };
  const Case cases[] = {{kBuilds[0], 21, "Vukro v0.02"}, {kBuilds[1], 19, "Vukro/2 v0.02"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build.name);
    const Console console = Drawn(c.build, false);
    for (int column = 11; column < c.firstLetter; ++column) {
      EXPECT_EQ(console.grid().at(column, 8), (Cell{' ', 8})) << "column " << column;
    }
    EXPECT_EQ(console.grid().Text(c.firstLetter, 31, 8), c.text);
    EXPECT_EQ(console.grid().at(31, 8).attr, 8);
    // Column 32 is the first cell after the label and still shows the logo's attribute.
    EXPECT_EQ(console.grid().at(32, 8).attr, 7);
  }
}

TEST(DrawTitle, WhereEachBuildLeavesTheCursorAndAttribute) {
  const Console dos = Drawn(kBuilds[0], false);
  EXPECT_EQ(dos.cursor(), (Position{1, 1}));
  EXPECT_EQ(dos.currentAttr, kStartAttr);
  const Console os2 = Drawn(kBuilds[1], false);
  // The OS/2 flavour stays just behind the label, which ends at column 31.
  EXPECT_EQ(os2.cursor(), (Position{32, 8}));
  EXPECT_EQ(os2.currentAttr, 8);
}

TEST(DrawTitle, ClearsWhatWasOnTheScreen) {
  Console console(kDos);
  console.currentAttr = 0x4F;
  console.MoveCursor(1, 20);
  console.WriteText("left over");
  console.MoveCursor(60, 2);
  console.WriteText("left over");
  // Back to the start attribute, or the cleared cells would take 0x4F.
  console.currentAttr = kStartAttr;
  DrawTitle(console, kDosLabel);
  EXPECT_EQ(console.grid().at(1, 20), (Cell{' ', kStartAttr}));
  // The second text covers columns 60 to 68, but the logo ends at 64 in row 2, so column 68 is
  // blank only if the screen was cleared.
  EXPECT_EQ(console.grid().at(68, 2), (Cell{' ', kStartAttr}));
}

}  // namespace
}  // namespace vukro
