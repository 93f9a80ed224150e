// The break and the ending signals as POSIX signals. Only async-signal-safe
// calls in the handlers.
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/linux/system_calls.h"
#include "platform/signals_system.h"

namespace vukro {
namespace {

void OnBreak(int /*signal*/) { EndByKeyboardBreak(false); }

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

void InstallBreakHandlers() {
  Handle(SIGINT, OnBreak);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) Handle(signal, OnTermination);
}

void RemoveNameAtBreak(int dirFd, const char* name) { sys.unlinkat(dirFd, name, 0); }

void EndProcessAtOnce(int code) { ::_exit(code); }

}  // namespace vukro
