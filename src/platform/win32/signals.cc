// The keyboard break on Windows: Ctrl-C and Ctrl-Break come to a console
// control handler, which runs on a thread of its own.
#include <windows.h>

#include "platform/signals_system.h"
#include "platform/win32/break_hold.h"
#include "platform/win32/console_session.h"
#include "platform/win32/paths.h"
#include "platform/win32/system_calls.h"

namespace vukro {

BOOL WINAPI OnConsoleControl(DWORD event) {
  // A step that must finish once begun is let finish first; a break dropped
  // meanwhile, once a failure was reported in full, ends nothing.
  if (!AwaitBreakRelease()) return TRUE;
  // The program's thread may be drawing: the screen is let finish, and is
  // never drawn again, so that it cannot move the cursor back up over the
  // break's text.
  StopConsoleDrawing();
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // A closed console window, a logoff or a shutdown is no keyboard
    // break: the program ends silently, as Windows ends console programs.
    LeaveQuickly();
    EndProcessAtOnce(static_cast<int>(STATUS_CONTROL_C_EXIT));
  }
  EndByKeyboardBreak(event == CTRL_BREAK_EVENT);
}

void InstallBreakHandlers() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

void RemoveNameAtBreak(int dirFd, const char* name) { win.deleteFile(PathAt(dirFd, name).c_str()); }

void EndProcessAtOnce(int code) {
  // At once, as a break ends the program: no exit handlers that could wait
  // on the main thread.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // TerminateProcess of the own process does not come back; should it, the
  // thread still must not.
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace vukro
