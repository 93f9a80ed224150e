#pragma once

#include <string>

#include "platform/terminal.h"
#include "screen/console.h"

namespace vukro {

/// Shows the cell grid in the top-left 80 x 25 of the terminal (an ANSI
/// terminal, or the Windows console) with its PC colours and code page 437
/// glyphs. Keeps what the terminal shows and sends only changed cells, at
/// once per Present.
class TerminalDisplay : public ScreenSink {
 public:
  explicit TerminalDisplay(TerminalSession& terminal);

  void Present(const CellGrid& grid, Position cursor) override;
  void Bell() override;
  /// The terminal's rows at start-up: a smaller terminal shows fewer.
  int rows() const override { return terminal_.rows(); }

 private:
  TerminalSession& terminal_;
  CellGrid front_;
  bool painted_ = false;
};

}  // namespace vukro
