/*
 * Readies the standard descriptors and signal handling at start-up, and blocks the break signals
 * for as long as a BreakHold lives.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace vukro {
namespace {

sigset_t BreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

}  // namespace

// Without this, a file opened later could become descriptor 1 or 2 and receive the program's
// output.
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
}

BreakHold::BreakHold() {
  const sigset_t breaks = BreakSignals();
  ::sigprocmask(SIG_BLOCK, &breaks, &saved_);
}

// Restoring the saved mask instead of unblocking lets holds nest: the inner one's end leaves the
// signals blocked.
BreakHold::~BreakHold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace vukro
