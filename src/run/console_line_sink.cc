#include "run/console_line_sink.h"

#include <algorithm>

#include "platform/terminal.h"
#include "screen/title_screen.h"

namespace vukro {

void ConsoleLineSink::Put(std::string_view line, Here /*where*/) {
  // Shown line by line, a long log would send the whole area to the
  // terminal for every line; Flush shows them all at once.
  area_.AddLine(line);
  TerminalSession::SetRowBelowScreen(std::max(kRowBelowFrame, area_.rowBelow()));
}

void ConsoleLineSink::PutHeld(Here /*where*/) { console_.Present(); }

}  // namespace vukro
