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

/// Held while the program's thread draws on the console, so that the break
/// handler's thread never writes into a half-drawn screen.
class ConsoleDrawing {
 public:
  ConsoleDrawing();
  ~ConsoleDrawing();
  ConsoleDrawing(const ConsoleDrawing&) = delete;
  ConsoleDrawing& operator=(const ConsoleDrawing&) = delete;
};

/// Waits for a drawing under way to end and keeps every later one waiting
/// for good: the break handler's first step, as the process ends after it.
void StopConsoleDrawing();

}  // namespace vukro
