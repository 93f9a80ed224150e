/*
 * Sends each picture as the escape bytes that lead to it from the last one kept.
 */
#include "screen/terminal_display.h"

#include "screen/posix/terminal_diff.h"

namespace vukro {

TerminalDisplay::TerminalDisplay(TerminalSession& terminal) : terminal_(terminal) {}

void TerminalDisplay::Present(const CellGrid& grid, Position cursor) {
  // The first call has no earlier picture, so it clears the terminal.
  terminal_.Write(TerminalDiff(painted_ ? &front_ : nullptr, grid, cursor, terminal_.utf8(),
                               terminal_.columns(), terminal_.rows()));
  front_ = grid;
  painted_ = true;
}

void TerminalDisplay::Bell() { terminal_.Write("\a"); }

}  // namespace vukro
