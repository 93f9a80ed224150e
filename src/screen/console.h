#pragma once

#include <cstdint>
#include <string_view>

#include "screen/cell_grid.h"

namespace vukro {

/// How a centred text's half columns are rounded.
enum class Rounding {
  kHalfAwayFromZero,  ///< the DOS build
  kHalfToEven,        ///< the OS/2 build
};

/// The ways the two builds' consoles differ in what the writers do.
struct ConsoleFlavour {
  Rounding rounding = Rounding::kHalfAwayFromZero;
  /// True where CellWrite stores straight into the cells (DOS); false where
  /// it is made of MoveCursor, currentAttr and WriteText (OS/2).
  bool cellWriteStoresDirectly = true;
};

/// Where the cells are shown: a terminal, or nothing at all (headless).
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  /// Shows `grid` with the cursor at `cursor`; only changed cells need sending.
  virtual void Present(const CellGrid& grid, Position cursor) = 0;
  /// Sounds the bell.
  virtual void Bell() = 0;
  /// How many of the grid's rows it shows from the top; a smaller
  /// terminal shows fewer than 25.
  virtual int rows() const { return kScreenRows; }
};

/// Where keys come from.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// True while a key waits to be read; takes nothing.
  virtual bool KeyWaiting() = 0;
  /// Waits for a key and returns its byte; a key without a character comes
  /// as 0 and, on the next call, its scan code.
  virtual std::uint8_t ReadKeyChar() = 0;
  /// Waits out a key that is still being decoded (a lone Escape within its
  /// timeout), so that the next KeyWaiting sees it. Keyboards that decode
  /// nothing have nothing to wait for.
  virtual void Settle() {}
};

/// The console operations the program relies on, acting on an 80 x 25 cell
/// grid with a cursor and a current attribute. The grid is the truth; a sink,
/// when there is one, shows it after every operation that changes it.
class Console {
 public:
  /// `sink` and `keyboard` may be null: then nothing is shown and no key
  /// ever waits.
  explicit Console(ConsoleFlavour flavour = {}, ScreenSink* sink = nullptr,
                   Keyboard* keyboard = nullptr);

  /// The attribute that ClearScreen and WriteText use. A terminal cannot be
  /// asked for the attribute under its cursor, so start-up takes light grey
  /// on black.
  std::uint8_t currentAttr = 7;

  const ConsoleFlavour& flavour() const { return flavour_; }
  const CellGrid& grid() const { return grid_; }
  Position cursor() const { return cursor_; }
  /// How many rows from the top are shown: 25, or fewer on a smaller terminal.
  int shownRows() const;

  /// Every cell becomes a blank in currentAttr; the cursor goes to (1, 1).
  void ClearScreen();
  /// Moves the cursor; 0, a column past 80 or a row past 25 leaves it alone.
  void MoveCursor(int column, int row);
  /// Writes `text` at the cursor in currentAttr, acting on bytes 7, 8, 10, 13.
  void WriteText(std::string_view text);
  /// Writes one byte as WriteText does.
  void WriteText(std::uint8_t byte);
  /// WriteText(text), then CR and LF.
  void WriteLine(std::string_view text);
  /// Stores `cell` at linear index `i` without moving the cursor: the direct
  /// store into the screen buffer that the DOS writers use.
  void StoreCell(int i, Cell cell);
  /// Scrolls rows firstRow..lastRow up one row, the new last one blank in
  /// currentAttr, without moving the cursor or touching any other row.
  void ScrollRows(int firstRow, int lastRow);

  /// True while a key waits; false when there is no keyboard.
  bool KeyWaiting();
  /// Waits for a key; without a keyboard it returns Escape at once.
  std::uint8_t ReadKeyChar();
  /// Lets a key still being decoded arrive before the last look at the keys.
  void SettleKeys();

  /// Shows the grid on the sink if anything changed since the last time.
  void Present();
  /// Shows nothing from now on: the picture shown last stays, and the
  /// cells go on changing unseen.
  void StopShowing() { sink_ = nullptr; }

 private:
  void Put(std::uint8_t byte);
  void NextRow();
  void Changed() { dirty_ = true; }

  ConsoleFlavour flavour_;
  ScreenSink* sink_;
  Keyboard* keyboard_;
  CellGrid grid_;
  Position cursor_;
  bool dirty_ = false;
};

}  // namespace vukro
