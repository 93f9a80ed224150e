/*
 * Replays terminal output into a grid of glyphs and records what would go wrong. Feed splits the
 * bytes into control sequences, bells, stray control bytes and glyphs; Control updates cursor,
 * attributes and modes, and Print stores a glyph using them. State carries over between Feed
 * calls, but a sequence or glyph must arrive whole within one call.
 */
#include "support/vt_screen.h"

#include <cstdint>
#include <cstdlib>

namespace vukro::testing {

VtScreen::VtScreen(int columns, int rows)
    : columns_(columns), rows_(rows), slots_(static_cast<std::size_t>(columns * rows)) {}

void VtScreen::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        faults.push_back("ESC not followed by [");
        return;
      }
      // Parameters run up to the first byte in 0x40..0x7E, which is the final byte naming the
      // command.
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end >= bytes.size()) {
        faults.push_back("unfinished control sequence");
        return;
      }
      Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end + 1;
    } else if (b == 7) {
      ++bells;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      faults.push_back("control byte " + std::to_string(b) + " sent as text");
      ++i;
    } else {
      // The lead byte tells the UTF-8 length: 0xE2 starts a three-byte glyph.
      std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      Print(std::string(bytes.substr(i, length)));
      i += length;
    }
  }
}

void VtScreen::Print(std::string glyph) {
  ++printed;
  // A glyph in the last column leaves the cursor there; the wrap happens only when another glyph
  // follows. On the bottom row that would scroll, so the fault is noted and the row stays, without
  // moving the grid's contents.
  if (wrapPending_) {
    wrapPending_ = false;
    if (row_ == rows_) {
      faults.push_back("glyph scrolls the terminal");
    } else {
      faults.push_back("glyph wraps to the next line");
      ++row_;
    }
    column_ = 1;
  }
  if (column_ == columns_ && lineWrap_) {
    faults.push_back("glyph in the last column with line wrap on");
  }
  At(column_, row_) = Slot{std::move(glyph), sgr_};
  if (column_ < columns_) {
    // With line wrap off the cursor stays in the last column, and the next glyph overwrites this
    // one.
    ++column_;
  } else if (lineWrap_) {
    wrapPending_ = true;
  }
}

void VtScreen::Control(std::string_view params, char final) {
  std::string p(params);
  if (final == 'H') {
    int row = 1;
    int column = 1;
    if (!p.empty()) {
      // atoi stops at the semicolon: "5;10" gives row 5 and column 10, while "7" leaves column 1.
      row = std::atoi(p.c_str());
      auto semicolon = p.find(';');
      if (semicolon != std::string::npos) column = std::atoi(p.c_str() + semicolon + 1);
    }
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      faults.push_back("cursor sent outside the terminal: " + p);
      return;
    }
    row_ = row;
    column_ = column;
    wrapPending_ = false;
  } else if (final == 'm') {
    ++sgrCount;
    // Parameters replace the earlier ones instead of adding to them, so each sequence must state
    // the full attributes; "0" clears them.
    sgr_ = p == "0" ? "" : p;
  } else if (final == 'J' && p == "2") {
    ++erases;
    // Erased cells take the attributes now in force, and the cursor does not move.
    for (Slot& slot : slots_) slot = Slot{" ", sgr_};
  } else if (p == "?25" && (final == 'h' || final == 'l')) {
    cursorVisible_ = final == 'h';
  } else if (p == "?7" && (final == 'h' || final == 'l')) {
    lineWrap_ = final == 'h';
    wrapPending_ = false;
  } else {
    faults.push_back("unknown sequence ESC [ " + p + " " + final);
  }
}

}  // namespace vukro::testing
