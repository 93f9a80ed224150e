#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/terminal.h"

namespace vukro {
namespace {

// Read by the handler, so plain values set before it is installed.
BreakStyle gBreakStyle = BreakStyle::kDos;
int gBreakFd = 2;
// A new list being written when the break comes is removed, so that no
// half-written file is left beside the list, which itself stays whole.
volatile sig_atomic_t gLeftoverDir = -1;
const char* volatile gLeftoverName = nullptr;

void OnBreak(int /*signal*/) {
  // Only async-signal-safe calls from here on.
  TerminalSession::EmergencyRestore();
  const char* leftover = gLeftoverName;
  if (leftover != nullptr) ::unlinkat(gLeftoverDir, leftover, 0);
  const char* text = KeyboardBreakText(gBreakStyle);
  const int fd = gBreakStyle == BreakStyle::kDos ? gBreakFd : 2;
  ssize_t ignored = ::write(fd, text, std::strlen(text));
  (void)ignored;
  ::_exit(gBreakStyle == BreakStyle::kDos ? 255 : 4);
}

}  // namespace

const char* KeyboardBreakText(BreakStyle style) {
  return style == BreakStyle::kDos ? "^C\r\n" : "RunError #306 at 00000000\r\n";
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
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace vukro
