#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/break_hold_system.h"

namespace vukro {
namespace {

sigset_t BreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// The mask the first hold found; the handlers never look here.
sigset_t gMaskBeforeHold;

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
  // A log piped into a reader that has gone is a failed write, reported like
  // any other, not a silent death that would leave the temporary files.
  ::signal(SIGPIPE, SIG_IGN);
}

void BlockBreaks() {
  const sigset_t breaks = BreakSignals();
  ::sigprocmask(SIG_BLOCK, &breaks, &gMaskBeforeHold);
}

void UnblockBreaks() { ::sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr); }

void DropBlockedBreaks() {
  const sigset_t breaks = BreakSignals();
  const timespec now{0, 0};
  // Each pending signal is taken, without its handler, until none is left.
  while (::sigtimedwait(&breaks, nullptr, &now) > 0) {
  }
  ::sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

}  // namespace vukro
