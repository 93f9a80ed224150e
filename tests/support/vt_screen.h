#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vukro::testing {

/// A small model of an ANSI terminal of a given size, enough to replay what
/// the terminal display sends: cursor positioning, SGR, erase display, line
/// wrap and cursor visibility, and UTF-8 text. It notes everything a real
/// terminal would turn into garbage: a position outside the screen, a glyph
/// that wraps or scrolls, or one in the last column while line wrap is on.
class VtScreen {
 public:
  VtScreen(int columns, int rows);

  /// Interprets `bytes` as a terminal would.
  void Feed(std::string_view bytes);

  /// The glyph (UTF-8) last printed at (column, row), from 1; " " if none.
  const std::string& Glyph(int column, int row) const { return At(column, row).glyph; }
  /// The SGR parameters in force when that glyph was printed.
  const std::string& Sgr(int column, int row) const { return At(column, row).sgr; }

  int column() const { return column_; }
  int row() const { return row_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool lineWrap() const { return lineWrap_; }

  /// Glyphs printed so far.
  int printed = 0;
  /// SGR sequences received so far.
  int sgrCount = 0;
  /// Bells rung so far.
  int bells = 0;
  /// Screen erases received so far.
  int erases = 0;
  /// Descriptions of everything that would have gone wrong on a real
  /// terminal, or of sequences this model does not know.
  std::vector<std::string> faults;

 private:
  struct Slot {
    std::string glyph = " ";
    std::string sgr;
  };
  Slot& At(int column, int row) { return slots_[(row - 1) * columns_ + (column - 1)]; }
  const Slot& At(int column, int row) const { return slots_[(row - 1) * columns_ + (column - 1)]; }
  void Print(std::string glyph);
  void Control(std::string_view params, char final);

  int columns_;
  int rows_;
  std::vector<Slot> slots_;
  int column_ = 1;
  int row_ = 1;
  bool cursorVisible_ = true;
  bool lineWrap_ = true;
  bool wrapPending_ = false;
  std::string sgr_;
};

}  // namespace vukro::testing
