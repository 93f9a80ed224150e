// The log area below the frame: where the dropped tags of "-l:" go on the
// terminal, and that nothing else on the screen moves for them.
#include "screen/log_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/console_line_sink.h"
#include "screen/progress_display.h"
#include "screen/title_screen.h"
#include "support/grid_picture.h"
#include "support/recording_sink.h"

namespace vukro {
namespace {

using testing::GridPicture;
using testing::RecordingSink;

/// `count` tags T01, T02, ... from `first` on.
std::vector<std::string> Tags(int first, int count) {
  std::vector<std::string> tags;
  for (int i = first; i < first + count; ++i) {
    // One-digit numbers get a leading zero, so 9 gives T09 and 10 gives T10.
    tags.push_back(std::string("T") + (i < 10 ? "0" : "") + std::to_string(i));
  }
  return tags;
}

/// `text` filled with blanks to a whole row.
std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

/// A console whose every cell holds its row's letter, so that a cell written
/// or moved by mistake shows; the cursor where the alphabet bar leaves it.
void FillWithLetters(Console& console) {
  // Row 1 is filled with 'A', row 16 with 'P' and row 25 with 'Y'. StoreCell takes an offset
  // counted from 0 while rows and columns count from 1, so row 15, column 1 is cell 14 * 80 =
  // 1120.
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string line(kScreenColumns, static_cast<char>('A' + row - 1));
    for (int column = 1; column <= kScreenColumns; ++column) {
      console.StoreCell((row - 1) * kScreenColumns + column - 1,
                        Cell{static_cast<std::uint8_t>(line[0]), 0x1E});
    }
  }
  console.MoveCursor(52, 12);
  // Presenting here hands the filled screen to the sink before a test starts, so a test that
  // counts presents must take its starting count after this call.
  console.Present();
}

// Each case logs its lines on a lettered screen and then checks every row: those of the area must
// hold the expected text, all others must still hold their letters. The area's height follows from
// the shown rows: 25 leave rows 15 to 24, ten lines, and 20 leave rows 15 to 19, five lines.
TEST(LogArea, FillsRow15ToTheLastShownRowButOneAndThenScrollsOnlyItsRows) {
  const std::string x80(80, 'x');
  struct Case {
    const char* name;
    int shownRows;
    std::vector<std::string> lines;
    std::vector<std::string> area;  // rows 15 on, as many as the area holds lines
    // The row after the last one used: three lines from row 15 on give 18. Once the area is full
    // it stays at the last shown row, however many lines follow.
    int rowBelow;
  };
  const Case cases[] = {
      {"three tags", 25, {"FIDONEWS", "PASCAL", "Z.RETRO"}, {"FIDONEWS", "PASCAL", "Z.RETRO"}, 18},
      {"ten tags fill rows 15 to 24", 25, Tags(1, 10), Tags(1, 10), 25},
      {"twelve tags: the last ten show", 25, Tags(1, 12), Tags(3, 10), 25},
      {"thirty tags: the last ten show", 25, Tags(1, 30), Tags(21, 10), 25},
      {"a 24-row terminal: rows 15 to 23", 24, Tags(1, 12), Tags(4, 9), 24},
      {"a 20-row terminal: rows 15 to 19", 20, Tags(1, 7), Tags(3, 5), 20},
      {"a tag longer than 80 wraps", 25, {x80 + "yyyyy", "NEXT"}, {x80, "yyyyy", "NEXT"}, 18},
      {"a tag of exactly 80 takes one row", 25, {x80, "NEXT"}, {x80, "NEXT"}, 17},
      {"a long tag at the bottom scrolls as often as it needs rows", 25,
       [&] {
         // Nine tags fill rows 15 to 23. The tenth line has 82 characters and needs two rows, of
         // which only row 24 is free, so the area scrolls once: T01 is lost, T02 to T09 move up to
         // rows 15 to 22, and the long tag takes rows 23 and 24.
         auto lines = Tags(1, 9);
         lines.push_back(x80 + "zz");
         return lines;
       }(),
       [&] {
         auto rows = Tags(2, 8);
         rows.push_back(x80);
         rows.push_back("zz");
         return rows;
       }(),
       25},
      {"an empty tag takes its row", 25, {"A", "", "B"}, {"A", "", "B"}, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    sink.shownRows = c.shownRows;
    Console console(ConsoleFlavour{}, &sink);
    FillWithLetters(console);
    // A copy, not a reference: the rows outside the area are compared with it after the lines have
    // changed the console's grid.
    const CellGrid before = console.grid();
    // Differs from the 0x1E of the filled screen, so the attribute of a cell tells whether the
    // area wrote it.
    console.currentAttr = 0x07;
    LogArea area(console);
    EXPECT_EQ(area.rowBelow(), 0);
    for (const std::string& line : c.lines) area.AddLine(line);

    EXPECT_EQ(area.lastRow(), std::min(c.shownRows, kScreenRows) - 1);
    EXPECT_EQ(area.rowBelow(), c.rowBelow);
    const CellGrid& grid = console.grid();
    for (int row = 1; row <= kScreenRows; ++row) {
      // Counts from 0 at the area's first row and is negative above it, hence the check before it
      // is used as an index.
      const int line = row - LogArea::kFirstRow;
      if (line >= 0 && line < static_cast<int>(c.area.size())) {
        EXPECT_EQ(grid.RowText(row), Row(c.area[line])) << "row " << row << "\n"
                                                        << GridPicture(grid);
        // Column 80 lies beyond the text of a short tag, so this shows that the blanks up to the
        // row's end are written in the current attribute too.
        EXPECT_EQ(grid.at(80, row).attr, 0x07) << "row " << row;
      } else {
        // Above the area, below it and its rows not reached yet: untouched.
        EXPECT_EQ(grid.RowText(row), before.RowText(row)) << "row " << row << "\n"
                                                          << GridPicture(grid);
      }
    }
    EXPECT_EQ(console.cursor(), (Position{52, 12}));
  }
}

TEST(LogArea, ShowsEveryByteAsItsGlyphAndLeavesTheCursorAndTheBellAlone) {
  RecordingSink sink;
  Console console(ConsoleFlavour{}, &sink);
  FillWithLetters(console);
  LogArea area(console);
  const std::string tag("A\x07\x08\x0a\x0d\x1b[2JZ", 9);
  area.AddLine(tag);
  // The bell, backspace, line feed, carriage return and escape bytes each take one cell like any
  // letter, so the nine bytes fill columns 1 to 9.
  EXPECT_EQ(console.grid().Text(1, 9, 15), tag);
  // A line feed that was obeyed, or a scroll, would disturb the letters of this row.
  EXPECT_EQ(console.grid().RowText(16), std::string(80, 'P'));
  EXPECT_EQ(sink.bells, 0);
  EXPECT_EQ(console.cursor(), (Position{52, 12}));
  EXPECT_EQ(area.rowBelow(), 16);
}

TEST(LogArea, LinesShowAtTheNextPresentAllAtOnce) {
  RecordingSink sink;
  Console console(ConsoleFlavour{}, &sink);
  FillWithLetters(console);
  ConsoleLineSink log(console);
  // Counted after the screen was filled, since that presents once itself.
  const int presents = sink.presents;
  for (const std::string& tag : Tags(1, 30)) log.WriteLine(tag);
  EXPECT_EQ(sink.presents, presents);
  log.Flush();
  EXPECT_EQ(sink.presents, presents + 1);
  EXPECT_TRUE(sink.shown == console.grid());
  EXPECT_EQ(sink.shown.RowText(24), Row("T30"));
  EXPECT_EQ(log.rowBelowLines(), 25);
}

// The run as the terminal shows it: the frame drawn, the bar moving while
// the tags are logged, thirty of them.
TEST(LogArea, TheLogoTheFrameAndTheBarStayWholeWhileTagsAreLogged) {
  for (const ConsoleFlavour flavour : {ConsoleFlavour{Rounding::kHalfAwayFromZero, true},
                                       ConsoleFlavour{Rounding::kHalfToEven, false}}) {
    SCOPED_TRACE(flavour.cellWriteStoresDirectly ? "DOS" : "OS/2");
    // Runs the same drawing with and without a log, so that the second console shows what the
    // frame, the bar and the cursor must look like when nothing is logged.
    const auto pass = [&](Console& console, LineSink* log) {
      DrawFrame(console, "          Vukro v0.02");
      ProgressDisplay progress(console);
      progress.ShowStatus("Dupes raus und neu schreiben");
      progress.ResetBar();
      progress.StartPass();
      const std::vector<std::string> tags = Tags(1, 30);
      for (std::size_t i = 0; i < tags.size(); ++i) {
        // Spreads the thirty tags over the alphabet: i = 0 reports 'A', and i = 29 gives 29 * 26 /
        // 30 = 25, which is 'Z'. Bar and log thus take turns at the console, and each must leave
        // the other's rows and the cursor as they were.
        progress.Report(static_cast<std::uint8_t>('A' + i * 26 / tags.size()));
        if (log != nullptr) log->WriteLine(tags[i]);
      }
      // '[' is the character after 'Z', so the bar is advanced past the last letter. The flush
      // comes after it, so that the sink's screen can be compared with the finished grid.
      progress.AdvanceBar('[');
      if (log != nullptr) log->Flush();
    };
    RecordingSink sink;
    Console console(flavour, &sink);
    ConsoleLineSink log(console);
    pass(console, &log);
    Console withoutLog(flavour);
    pass(withoutLog, nullptr);

    const CellGrid& grid = console.grid();
    for (int row = 1; row <= 14; ++row) {
      EXPECT_EQ(grid.RowText(row), withoutLog.grid().RowText(row)) << "row " << row << "\n"
                                                                   << GridPicture(grid);
    }
    const std::vector<std::string> last = Tags(21, 10);
    for (int row = 15; row <= 24; ++row) EXPECT_EQ(grid.RowText(row), Row(last[row - 15]));
    // The last shown row is kept free of tags, even after twenty scrolls.
    EXPECT_EQ(grid.RowText(25), std::string(80, ' '));
    EXPECT_EQ(console.cursor(), withoutLog.cursor());
    EXPECT_TRUE(sink.shown == grid);
    EXPECT_EQ(log.rowBelowLines(), 25);
  }
}

}  // namespace
}  // namespace vukro
