#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vukro {

/// Screen size of the PC text mode the program draws for.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

/// One character cell: a code page 437 byte and an attribute byte
/// (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// A cursor position, column and row both counted from 1.
struct Position {
  int column = 1;
  int row = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

/// The 80 x 25 cells of the text screen. Knows nothing of any terminal.
class CellGrid {
 public:
  CellGrid() = default;

  /// The cell at (column, row), both from 1.
  Cell& at(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& at(int column, int row) const { return cells_[Index(column, row)]; }
  /// The cell with linear index `i` (0 .. 1999), row after row.
  Cell& linear(int i) { return cells_[i]; }
  const Cell& linear(int i) const { return cells_[i]; }

  /// Sets every cell to `cell`.
  void Fill(Cell cell) { cells_.fill(cell); }
  /// Moves rows firstRow+1..lastRow up one row and blanks row lastRow in
  /// `attr`; the rows outside stay as they are.
  void ScrollUp(std::uint8_t attr, int firstRow = 1, int lastRow = kScreenRows);

  /// The characters of `row` as raw bytes (80 of them), for tests and logs.
  std::string RowText(int row) const;
  /// The characters of columns first..last of `row`.
  std::string Text(int first, int last, int row) const;

  friend bool operator==(const CellGrid&, const CellGrid&) = default;

 private:
  static int Index(int column, int row) { return (row - 1) * kScreenColumns + (column - 1); }
  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
};

}  // namespace vukro
