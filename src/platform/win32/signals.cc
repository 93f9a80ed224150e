// The keyboard break on Windows: Ctrl-C and Ctrl-Break come to a console
// control handler, which runs on a thread of its own.
#include "platform/signals.h"

#include <atomic>
#include <cstring>

#include "platform/terminal.h"
#include "platform/win32/break_hold.h"
#include "platform/win32/paths.h"

namespace vukro {
namespace {

BreakStyle gBreakStyle = BreakStyle::kDos;
int gBreakFd = 2;
std::atomic<int> gLeftoverDir{AT_FDCWD};
std::atomic<const char*> gLeftoverName{nullptr};

void WriteQuietly(int fd, const char* text) {
  DWORD written = 0;
  WriteFile(HandleOf(fd), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

const char* KeyboardBreakText(BreakStyle style) {
  return style == BreakStyle::kDos ? "^C\r\n" : "RunError #306 at 00000000\r\n";
}

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  // A step that must finish once begun is let finish first; a break dropped
  // meanwhile, once a failure was reported in full, ends nothing.
  if (!AwaitBreakRelease()) return TRUE;
  TerminalSession::EmergencyRestore();
  // The break's text and whatever the shell writes next go below the
  // screen, not over the frame.
  TerminalSession::MoveBelowScreen();
  if (const char* leftover = gLeftoverName.load()) {
    DeleteFileW(PathAt(gLeftoverDir, leftover).c_str());
  }
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // A closed console window, a logoff or a shutdown is no keyboard
    // break: the program ends silently, as Windows ends console programs.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
  }
  const bool dos = gBreakStyle == BreakStyle::kDos;
  const char* text = KeyboardBreakText(gBreakStyle);
  if (!dos && event == CTRL_BREAK_EVENT) text = "RunError #307 at 00000000\r\n";
  WriteQuietly(dos ? gBreakFd : 2, text);
  // At once, as a break ends the program: no clean-up, no exit handlers
  // that could wait on the main thread.
  TerminateProcess(GetCurrentProcess(), dos ? 255 : 4);
  return TRUE;
}

void SetBreakLeftover(int dirFd, const char* name) {
  gLeftoverName = nullptr;
  gLeftoverDir = dirFd;
  gLeftoverName = name;
}

void ForgetBreakLeftover() { gLeftoverName = nullptr; }

void InstallKeyboardBreak(BreakStyle style, int breakFd) {
  gBreakStyle = style;
  gBreakFd = breakFd;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace vukro
