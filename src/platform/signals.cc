// The keyboard break's rules on both systems. They run in a signal handler
// (POSIX) or on the console handler's thread (Windows), so everything here
// is plain values and lock-free atomics.
#include "platform/signals.h"

#include <atomic>

#include "platform/file.h"
#include "platform/signals_system.h"
#include "platform/terminal.h"

namespace vukro {
namespace {

// Set before the handlers are installed, read by them.
BreakStyle gBreakStyle = BreakStyle::kDos;
int gBreakFd = 2;
// A new list being written when the break comes is removed, so that no
// half-written file is left beside the list, which itself stays whole.
std::atomic<int> gLeftoverDir{-1};
std::atomic<const char*> gLeftoverName{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

}  // namespace

void InstallKeyboardBreak(BreakStyle style, int breakFd) {
  gBreakStyle = style;
  gBreakFd = breakFd;
  InstallBreakHandlers();
}

void SetBreakLeftover(int dirFd, const char* name) {
  // The name goes last: a break in between sees none, not a half-set pair.
  gLeftoverName = nullptr;
  gLeftoverDir = dirFd;
  gLeftoverName = name;
}

void ForgetBreakLeftover() { gLeftoverName = nullptr; }

void LeaveQuickly() {
  TerminalSession::EmergencyRestore();
  TerminalSession::MoveBelowScreen();
  if (const char* leftover = gLeftoverName.load()) RemoveNameAtBreak(gLeftoverDir, leftover);
}

void EndByKeyboardBreak(bool ctrlBreak) {
  LeaveQuickly();
  if (gBreakStyle == BreakStyle::kDos) {
    (void)WriteFully(gBreakFd, "^C\r\n");
    EndProcessAtOnce(255);
  }
  (void)WriteFully(2,
                   ctrlBreak ? "RunError #307 at 00000000\r\n" : "RunError #306 at 00000000\r\n");
  EndProcessAtOnce(4);
}

}  // namespace vukro
