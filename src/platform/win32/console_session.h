#pragma once

#include <windows.h>

namespace vukro {

/// The console of the open TerminalSession, as the Windows console backend
/// reaches it.
struct ConsoleHandles {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  /// The buffer cell that shows the screen's column 1, row 1: the window's
  /// top-left corner when the session opened.
  COORD origin{0, 0};
};

/// The open session's console; both handles invalid when none is open.
ConsoleHandles ActiveConsole();

/// Notes that colours or the cursor may have been changed, so that the
/// restore puts them back.
void MarkConsoleChanged();

}  // namespace vukro
