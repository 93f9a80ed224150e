/*
 * Turns written bytes into changes to the grid and cursor and passes the result to the sink.
 * Changes set dirty_, and Present does nothing until it is set. Text calls present once at their
 * end; StoreCell and ScrollRows leave that to a later call. Looking for or reading a key presents
 * first, so the picture is up to date by then.
 */
#include "screen/console.h"

namespace vukro {

Console::Console(ConsoleFlavour flavour, ScreenSink* sink, Keyboard* keyboard)
    : flavour_(flavour), sink_(sink), keyboard_(keyboard) {}

void Console::ClearScreen() {
  grid_.Fill(Cell{' ', currentAttr});
  cursor_ = {1, 1};
  Changed();
  Present();
}

void Console::MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  cursor_ = {column, row};
  Changed();
  Present();
}

void Console::WriteText(std::string_view text) {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch));
  Present();
}

void Console::WriteText(std::uint8_t byte) {
  Put(byte);
  Present();
}

void Console::WriteLine(std::string_view text) {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch));
  Put(13);
  Put(10);
  Present();
}

void Console::StoreCell(int i, Cell cell) {
  grid_.linear(i) = cell;
  Changed();
}

void Console::ScrollRows(int firstRow, int lastRow) {
  grid_.ScrollUp(currentAttr, firstRow, lastRow);
  Changed();
}

int Console::shownRows() const { return sink_ != nullptr ? sink_->rows() : kScreenRows; }

void Console::Put(std::uint8_t byte) {
  // Set for every byte, so even a bell leads to a Present on the sink.
  Changed();
  switch (byte) {
    case 7:
      if (sink_ != nullptr) sink_->Bell();
      return;
    case 8:
      // Only moves; the character stays in its cell.
      if (cursor_.column > 1) --cursor_.column;
      return;
    case 10:
      NextRow();
      return;
    case 13:
      cursor_.column = 1;
      return;
    default:
      grid_.at(cursor_.column, cursor_.row) = Cell{byte, currentAttr};
      // The wrap comes at once: a byte put at column 80 of row 25 scrolls the screen.
      if (++cursor_.column > kScreenColumns) {
        cursor_.column = 1;
        NextRow();
      }
  }
}

void Console::NextRow() {
  if (cursor_.row < kScreenRows) {
    ++cursor_.row;
  } else {
    // The cursor stays on row 25, now blank.
    grid_.ScrollUp(currentAttr);
  }
}

bool Console::KeyWaiting() {
  Present();
  return keyboard_ != nullptr && keyboard_->KeyWaiting();
}

std::uint8_t Console::ReadKeyChar() {
  Present();
  return keyboard_ != nullptr ? keyboard_->ReadKeyChar() : 27;
}

void Console::SettleKeys() {
  if (keyboard_ != nullptr) keyboard_->Settle();
}

void Console::Present() {
  if (!dirty_) return;
  dirty_ = false;
  if (sink_ != nullptr) sink_->Present(grid_, cursor_);
}

}  // namespace vukro
