#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/file.h"
#include "platform/terminal.h"

namespace vukro {
namespace {

// Read by the handlers, so plain values set before they are installed.
BreakStyle gBreakStyle = BreakStyle::kDos;
int gBreakFd = 2;
// A new list being written when the break comes is removed, so that no
// half-written file is left beside the list, which itself stays whole.
volatile sig_atomic_t gLeftoverDir = -1;
const char* volatile gLeftoverName = nullptr;

const char* KeyboardBreakText(BreakStyle style) {
  return style == BreakStyle::kDos ? "^C\r\n" : "RunError #306 at 00000000\r\n";
}

// What every ending by a signal does first. Only async-signal-safe calls
// here and in the handlers.
void LeaveQuickly() {
  TerminalSession::EmergencyRestore();
  // The break's text and whatever the shell writes next (a report of the
  // signal, the prompt) go below the screen, not over the frame.
  TerminalSession::MoveBelowScreen();
  const char* leftover = gLeftoverName;
  if (leftover != nullptr) ::unlinkat(gLeftoverDir, leftover, 0);
}

void OnBreak(int /*signal*/) {
  LeaveQuickly();
  const char* text = KeyboardBreakText(gBreakStyle);
  const int fd = gBreakStyle == BreakStyle::kDos ? gBreakFd : 2;
  (void)WriteFully(fd, text);
  ::_exit(gBreakStyle == BreakStyle::kDos ? 255 : 4);
}

// A kill or a hang-up is no keyboard break: the program ends by the signal
// itself, so that whoever sent it sees it (a shell reports 128 + N).
void OnTermination(int number) {
  LeaveQuickly();
  ::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  ::_exit(128 + number);  // in case the signal could not be raised
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // No other signal interrupts a handler half way through its clean-up.
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void SetBreakLeftover(int dirFd, const char* name) {
  gLeftoverName = nullptr;
  gLeftoverDir = dirFd;
  gLeftoverName = name;
}

void ForgetBreakLeftover() { gLeftoverName = nullptr; }

void InstallKeyboardBreak(BreakStyle style, int breakFd) {
  gBreakStyle = style;
  gBreakFd = breakFd;
  Handle(SIGINT, OnBreak);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) Handle(signal, OnTermination);
}

}  // namespace vukro
