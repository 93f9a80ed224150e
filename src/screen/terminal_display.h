#pragma once

#include <string>

#include "platform/terminal.h"
#include "screen/console.h"

namespace vukro {

/// Shows the cell grid in the top-left 80 x 25 of a terminal: code page 437
/// glyphs as UTF-8 (or ASCII look-alikes), PC colours as ANSI colours. Keeps
/// what the terminal shows and sends only changed cells, colours only when
/// they change, and flushes once per Present.
class TerminalDisplay : public ScreenSink {
 public:
  explicit TerminalDisplay(TerminalSession& terminal);

  void Present(const CellGrid& grid, Position cursor) override;
  void Bell() override;
  /// The terminal's rows at start-up: a smaller terminal shows fewer.
  int rows() const override { return terminal_.rows(); }

  /// Builds the bytes that take the terminal from `front` to `back`; used by
  /// Present and by tests. `columns` and `rows` clip to the terminal's size.
  static std::string Diff(const CellGrid* front, const CellGrid& back, Position cursor, bool utf8,
                          int columns, int rows);

 private:
  TerminalSession& terminal_;
  CellGrid front_;
  bool painted_ = false;
};

}  // namespace vukro
