/*
 * Checks how a grid of characters and colour attributes becomes terminal output, and how code page
 * 437 bytes convert to UTF-8 and ASCII and back. The display tests feed the bytes of TerminalDiff
 * to a VtScreen, which tracks glyphs, colours, cursor and faults, and then compare its state with
 * the grid. A null front grid asks for a full paint; otherwise only the differences are sent, so
 * the front grid must match what the screen already shows. The conversion tests mostly walk
 * through the byte values or a table of texts.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "screen/cp437.h"
#include "screen/posix/pc_colours.h"
#include "screen/posix/terminal_diff.h"
#include "support/vt_screen.h"

namespace vukro {
namespace {

using testing::VtScreen;

std::string FaultList(const VtScreen& screen) {
  std::string list;
  for (const std::string& fault : screen.faults) list += fault + "\n";
  return list;
}

// The SGR parameters the terminal should be in while showing `attr`.
std::string SgrParams(std::uint8_t attr) {
  // Drops the two leading bytes, escape and bracket, and the final 'm': "\x1b[0;37;40m" becomes
  // "0;37;40", the form that VtScreen::Sgr is compared with.
  std::string sgr = SgrForAttribute(attr);
  return sgr.substr(2, sgr.size() - 3);
}

// A grid that shows every byte and plenty of attributes.
CellGrid Pattern() {
  CellGrid grid;
  // The attribute changes every seven cells and wraps to 0 at cell 1792, so all 256 attributes
  // occur within the 2000 cells.
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    grid.linear(i) = Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 7)};
  }
  return grid;
}

TEST(PcColours, MapsEveryPcColourToItsAnsiColour) {
  struct Case {
    const char* name;
    int foreground;
    int background;
  };
  // PC colour numbers in order; ANSI numbers black 0, red 1, green 2,
  // yellow 3, blue 4, magenta 5, cyan 6, white 7.
  const Case expected[16] = {
      {"black", 30, 40},        {"blue", 34, 44},
      {"green", 32, 42},        {"cyan", 36, 46},
      {"red", 31, 41},          {"magenta", 35, 45},
      {"brown", 33, 43},        {"light grey", 37, 47},
      {"dark grey", 90, 100},   {"light blue", 94, 104},
      {"light green", 92, 102}, {"light cyan", 96, 106},
      {"light red", 91, 101},   {"light magenta", 95, 105},
      {"yellow", 93, 103},      {"white", 97, 107},
  };
  // PC numbers keep blue in bit 0 and red in bit 2, ANSI numbers the reverse, so PC 1 becomes 34
  // and PC 4 becomes 31. Colours 8 to 15 use the bright ranges from 90 and 100.
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(kPcColours[pc].foreground, expected[pc].foreground) << expected[pc].name;
    EXPECT_EQ(kPcColours[pc].background, expected[pc].background) << expected[pc].name;
  }
}

TEST(PcColours, SgrOfAnAttributeByte) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  // The low four bits select the foreground, bits 4 to 6 the background, and bit 7 adds ";5". 0x8E
  // therefore splits into foreground 14 (93), background 0 (40) and blink. The leading 0 clears
  // what an earlier attribute set, such as blinking.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x0F, "\x1b[0;97;40m"},    // white: bright foreground
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x14, "\x1b[0;31;44m"},    // red on blue
      {0x41, "\x1b[0;34;41m"},    // blue on red
      {0x70, "\x1b[0;30;47m"},    // background 7 is light grey, never bright
      {0x8E, "\x1b[0;93;40;5m"},  // bit 7 blinks; it does not brighten the background
      {0xFF, "\x1b[0;97;47;5m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SgrForAttribute(c.attr), c.sgr) << "attribute " << int{c.attr};
  }
}

TEST(TerminalDisplay, FirstPaintClearsTheTerminalAndShowsEveryCell) {
  const CellGrid grid = Pattern();
  const std::string bytes = TerminalDiff(nullptr, grid, {12, 7}, true, 80, 25);
  // The reset must precede the erase, because many terminals fill erased cells with the current
  // background colour.
  EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J"));

  VtScreen screen(80, 25);
  // Text already on the screen proves that the first paint does not rely on a blank terminal.
  // These 34 characters are included in the printed count below.
  screen.Feed("garbage left by an earlier program");
  screen.Feed(bytes);
  EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
  EXPECT_EQ(screen.printed, 34 + 80 * 25);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = grid.at(column, row);
      ASSERT_EQ(screen.Glyph(column, row), Cp437Utf8(cell.ch)) << column << "," << row;
      ASSERT_EQ(screen.Sgr(column, row), SgrParams(cell.attr)) << column << "," << row;
    }
  }
  EXPECT_EQ(screen.column(), 12);
  EXPECT_EQ(screen.row(), 7);
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_TRUE(screen.lineWrap());
}

TEST(TerminalDisplay, SendsOnlyTheCellsThatChanged) {
  const CellGrid front = Pattern();
  CellGrid back = front;
  // Each new value must differ from the one Pattern gives, or the count of three fails. Cell (40,
  // 12) has index 919, so its attribute was 919 / 7 = 131, not 0x4F.
  back.at(1, 1).ch = 'x';
  back.at(40, 12).attr = 0x4F;  // a colour change alone is a change
  back.at(80, 25).ch = 'z';

  VtScreen screen(80, 25);
  screen.Feed(TerminalDiff(nullptr, front, {1, 1}, true, 80, 25));
  // The counter runs on across feeds, so the second paint is measured as a difference.
  const int printedBefore = screen.printed;
  screen.Feed(TerminalDiff(&front, back, {5, 5}, true, 80, 25));
  EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
  EXPECT_EQ(screen.printed - printedBefore, 3);
  EXPECT_EQ(screen.Glyph(1, 1), "x");
  EXPECT_EQ(screen.Sgr(40, 12), SgrParams(0x4F));
  EXPECT_EQ(screen.Glyph(80, 25), "z");
  EXPECT_EQ(screen.column(), 5);
  EXPECT_EQ(screen.row(), 5);
}

TEST(TerminalDisplay, AnUnchangedGridOnlyMovesTheCursor) {
  const CellGrid grid = Pattern();
  const std::string bytes = TerminalDiff(&grid, grid, {80, 25}, true, 80, 25);
  // The position is passed as column, row, but the escape sequence puts the row first.
  EXPECT_EQ(bytes, "\x1b[25;80H");
}

TEST(TerminalDisplay, SetsColoursOnlyWhenTheAttributeChanges) {
  CellGrid grid;  // every cell light grey on black
  for (int column = 11; column <= 20; ++column) grid.at(column, 3).attr = 0x0F;
  grid.at(5, 9).attr = 0x0F;

  VtScreen screen(80, 25);
  screen.Feed(TerminalDiff(nullptr, grid, {1, 1}, true, 80, 25));
  // Reset before the erase, then: grey, white (3, 11), grey (3, 21),
  // white (9, 5), grey (9, 6).
  EXPECT_EQ(screen.sgrCount, 6);

  CellGrid back = grid;
  for (int column = 30; column <= 39; ++column) back.at(column, 20) = Cell{'-', 0x0C};
  const int before = screen.sgrCount;
  screen.Feed(TerminalDiff(&grid, back, {1, 1}, true, 80, 25));
  // Ten neighbouring cells of one colour need one sequence. A colour reset at the start or end of
  // the diff would raise this count.
  EXPECT_EQ(screen.sgrCount - before, 1);
  EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
}

TEST(TerminalDisplay, AsciiFallbackSendsNoByteAbove127) {
  const CellGrid grid = Pattern();
  const std::string bytes = TerminalDiff(nullptr, grid, {1, 1}, false, 80, 25);
  // Without the cast a signed char of 0x80 would be -128 and pass the comparison.
  for (char b : bytes) ASSERT_LT(static_cast<std::uint8_t>(b), 0x80);

  VtScreen screen(80, 25);
  screen.Feed(bytes);
  EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
  // The first 256 cells of Pattern hold the bytes 0 to 255 in order; byte 255 lands in column 16
  // of row 4.
  for (int i = 0; i < 256; ++i) {
    const int column = i % 80 + 1;
    const int row = i / 80 + 1;
    EXPECT_EQ(screen.Glyph(column, row), std::string(1, Cp437Ascii(static_cast<std::uint8_t>(i))));
  }
}

TEST(TerminalDisplay, ClipsToASmallerTerminalWithoutWrappingOrScrolling) {
  struct Case {
    int columns;
    int rows;
  };
  // The sizes cover a terminal smaller in both directions, short by one row or one column, a
  // single cell, and larger in one direction while smaller in the other.
  const Case cases[] = {{40, 10}, {80, 24}, {79, 25}, {1, 1}, {20, 30}, {100, 12}};
  CellGrid grid;
  grid.Fill(Cell{0xDB, 0x1E});
  CellGrid changed = grid;
  changed.Fill(Cell{'#', 0x2F});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    VtScreen screen(c.columns, c.rows);
    screen.Feed(TerminalDiff(nullptr, grid, {80, 25}, true, c.columns, c.rows));
    // Both character and attribute change in every cell, so the second paint resends all visible
    // cells, this time in ASCII.
    screen.Feed(TerminalDiff(&grid, changed, {60, 20}, false, c.columns, c.rows));
    EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
    const int shownColumns = std::min(c.columns, 80);
    const int shownRows = std::min(c.rows, 25);
    // For 79 by 25 this is 2 * 79 * 25 = 3950; cells beyond the edge must not be sent at all.
    EXPECT_EQ(screen.printed, 2 * shownColumns * shownRows);
    for (int row = 1; row <= c.rows; ++row) {
      for (int column = 1; column <= c.columns; ++column) {
        const bool inside = column <= 80 && row <= 25;
        ASSERT_EQ(screen.Glyph(column, row), inside ? "#" : " ") << column << "," << row;
      }
    }
    // The requested cursor is held inside the visible part: at 40 by 10 it ends at (40, 10), at 20
    // by 30 at (20, 20).
    EXPECT_EQ(screen.column(), std::min(60, shownColumns));
    EXPECT_EQ(screen.row(), std::min(20, shownRows));
  }
}

TEST(TerminalDisplay, TheBottomRightCellOfAFullTerminalNeverScrolls) {
  CellGrid front;
  CellGrid back = front;
  back.at(80, 25) = Cell{'!', 0x0F};
  back.at(80, 24) = Cell{'!', 0x0F};
  VtScreen screen(80, 25);
  screen.Feed(TerminalDiff(nullptr, front, {1, 1}, true, 80, 25));
  screen.Feed(TerminalDiff(&front, back, {80, 25}, true, 80, 25));
  EXPECT_TRUE(screen.faults.empty()) << FaultList(screen);
  // A scroll after the last cell would carry its mark up to row 24 and leave row 25 blank.
  EXPECT_EQ(screen.Glyph(80, 25), "!");
  EXPECT_EQ(screen.Glyph(80, 24), "!");
  EXPECT_EQ(screen.Glyph(1, 1), " ");
}

// The number of UTF-8 bytes of the code point that starts with `lead`, or 0.
int SequenceLength(std::uint8_t lead) {
  // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
  // those above 0xF4 lie past the last code point. All give 0, which no glyph's size equals.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

TEST(Cp437, EveryGlyphIsOneValidCodePoint) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = Cp437Utf8(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(glyph.empty()) << "byte " << b;
    const auto lead = static_cast<std::uint8_t>(glyph[0]);
    EXPECT_EQ(static_cast<int>(glyph.size()), SequenceLength(lead)) << "byte " << b;
    // The mask strips the length bits from the lead, and each continuation byte adds six bits. For
    // E2 96 88 the lead leaves 2, the next byte makes 0x96, and the last makes 0x2588.
    char32_t point = glyph.size() == 1 ? lead : lead & (0xFF >> (glyph.size() + 1));
    for (std::size_t i = 1; i < glyph.size(); ++i) {
      const auto next = static_cast<std::uint8_t>(glyph[i]);
      EXPECT_EQ(next & 0xC0, 0x80) << "byte " << b;
      point = (point << 6) | (next & 0x3F);
    }
    // Minimal form, no surrogate, nothing a terminal acts on.
    if (glyph.size() == 3) {
      EXPECT_GE(point, 0x800u) << "byte " << b;
    }
    EXPECT_FALSE(point >= 0xD800 && point <= 0xDFFF) << "byte " << b;
    EXPECT_GE(point, 0x20u) << "byte " << b;
    EXPECT_FALSE(point >= 0x7F && point < 0xA0) << "byte " << b;
  }
}

TEST(Cp437, GlyphsAreDistinctApartFromTheBlanks) {
  // The set keeps views, not copies, so the text behind each glyph must outlive the call that
  // returned it.
  std::set<std::string_view> seen;
  for (int b = 0; b < 256; ++b) {
    if (b == 0 || b == 32 || b == 255) continue;  // all three show as a blank
    EXPECT_TRUE(seen.insert(Cp437Utf8(static_cast<std::uint8_t>(b))).second) << "byte " << b;
  }
  // Byte 255 is not compared with a plain space: EveryGlyphConvertsBackToItsByte needs its glyph
  // to yield 0xFF again, not 0x20.
  EXPECT_EQ(Cp437Utf8(0), " ");
  EXPECT_EQ(Cp437Utf8(32), " ");
}

TEST(Cp437, KnownGlyphsAndLookAlikes) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
    char ascii;
  };
  // Several glyphs share one ASCII look-alike, such as '#' for full and half blocks, so the
  // fallback cannot be converted back.
  const Case cases[] = {
      {0x01, "☺", 'o'}, {0x03, "♥", 'v'}, {0x0A, "◙", '#'}, {0x7F, "⌂", '^'}, {0x41, "A", 'A'},
      {0x81, "ü", 'u'}, {0x8E, "Ä", 'A'}, {0x99, "Ö", 'O'}, {0xE1, "ß", 'B'}, {0xB0, "░", '.'},
      {0xB3, "│", '|'}, {0xC4, "─", '-'}, {0xCD, "═", '='}, {0xCE, "╬", '+'}, {0xBA, "║", '|'},
      {0xBB, "╗", '+'}, {0xC5, "┼", '+'}, {0xDA, "┌", '+'}, {0xDB, "█", '#'}, {0xDC, "▄", '#'},
      {0xDD, "▌", '#'}, {0xDE, "▐", '#'}, {0xDF, "▀", '#'}, {0xF0, "≡", '='}, {0xF9, "∙", '.'},
      {0xFE, "■", '#'}, {0xFA, "·", '.'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437Utf8(c.byte), c.glyph) << "byte " << int{c.byte};
    EXPECT_EQ(Cp437Ascii(c.byte), c.ascii) << "byte " << int{c.byte};
  }
}

TEST(Cp437, LookAlikesArePrintableAndAsciiStaysItself) {
  for (int b = 0; b < 256; ++b) {
    const char ascii = Cp437Ascii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E) << "byte " << b;
    // 0x7F is outside this range because it shows as a house, with '^' as its look-alike.
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(ascii, static_cast<char>(b));
      EXPECT_EQ(Cp437Utf8(static_cast<std::uint8_t>(b)), std::string(1, static_cast<char>(b)));
    }
  }
}

TEST(Cp437, TextFromUtf8BecomesItsCodePage437Bytes) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"ASCII stays itself", "Liste 1.na", "Liste 1.na"},
      {"German letters", "Ärger mit Öl, Übel: äöüß",
       "\x8Erger mit \x99l, \x9A"
       "bel: \x84\x94\x81\xE1"},
      {"accents and signs", "éèâçñ £¥½°±²µ", "\x82\x8A\x83\x87\xA4 \x9C\x9D\xAB\xF8\xF1\xFD\xE6"},
      {"box and block glyphs", "╔═╗█▒", "\xC9\xCD\xBB\xDB\xB1"},
      {"a glyph of the low bytes", "☺♥", "\x01\x03"},
      {"no-break space and house", "\u00A0\u2302", "\xFF\x7F"},
      {"characters code page 437 lacks", "€ Łódź 日本 😀",
       "? ?\xA2"
       "d? ?? ?"},
      // The console acts on these bytes instead of showing them.
      {"glyphs of bell, backspace, line feed, return", "•◘◙♪", "????"},
      {"control characters",
       "a\tb\nc\x7F"
       "d",
       "a?b?c?d"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"a sequence cut short", "a\xC3", "a?"},
      {"a sequence broken off",
       "\xE2\x94"
       "x",
       "??x"},
      {"an overlong form", "\xC0\xAF", "??"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"past the last code point", "\xF4\x90\x80\x80", "????"},
      {"Latin-1 bytes are no UTF-8", "\xC4rger", "?rger"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437FromText(c.text, /*utf8=*/true), c.bytes) << c.name;
  }
}

TEST(Cp437, EveryGlyphConvertsBackToItsByte) {
  // Byte 0 is left out because its glyph is a space, which converts to 32. The four skipped below
  // convert to '?', as the table above shows.
  for (int b = 1; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Cp437FromText(Cp437Utf8(byte), true), std::string(1, static_cast<char>(b)))
        << "byte " << b;
  }
}

// Restores the character type locale when the test ends.
class LocaleGuard {
 public:
  // The name is copied because a later setlocale call may overwrite the string that the query
  // returns.
  LocaleGuard() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
  ~LocaleGuard() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(Cp437, TextInTheLocaleEncodingIsDecodedByTheLocale) {
  // Must come before the first locale change; its destructor also runs when an assertion or the
  // skip leaves the test early.
  LocaleGuard guard;
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // The C locale knows ASCII only.
  EXPECT_EQ(Cp437FromText("Liste.na", false), "Liste.na");
  // The two bytes of the capital letter each give a '?', as neither is a character in this locale.
  EXPECT_EQ(Cp437FromText("\xC3\x84rger", false), "??rger");
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // The locale now decodes the first letter as one character, 0x8E. The euro sign has no byte and
  // 0xFF is malformed, so each gives a '?'.
  EXPECT_EQ(Cp437FromText("Ärger €\xFF", false), "\x8Erger ??");
}

}  // namespace
}  // namespace vukro
