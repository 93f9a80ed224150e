#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>

#include "platform/break_hold_system.h"
#include "platform/win32/break_hold.h"
#include "platform/win32/paths.h"

namespace vukro {
namespace {

// Whether breaks are held (low half) and the number of drops (high half),
// changed together, so that a waiting break that finds the hold gone can
// tell whether it was dropped. Changed by the program's thread; read by the
// console handler's threads.
std::atomic<std::uint64_t> gBreakState{0};
constexpr std::uint64_t kOneDrop = std::uint64_t{1} << 32;
constexpr std::uint64_t kHoldsMask = kOneDrop - 1;
// Breaks waiting for the holds to end.
std::atomic<int> gWaiting{0};

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (HandleOf(fd) == INVALID_HANDLE_VALUE) {
      // A missing standard stream becomes NUL, so that no list or temporary
      // file can take its number and receive reports.
      const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
    // The reports and plain lines carry their own CR LF: no newline
    // translation may touch them.
    _setmode(fd, _O_BINARY);
  }
}

void BlockBreaks() { ++gBreakState; }

void UnblockBreaks() {
  --gBreakState;
  // As a signal does when it is unblocked: a waiting break ends the program
  // here, before anything further is done.
  while (BreakWaiting()) Sleep(5);
}

void DropBlockedBreaks() {
  std::uint64_t state = gBreakState.load();
  while (!gBreakState.compare_exchange_weak(state, (state & ~kHoldsMask) + kOneDrop)) {
  }
}

bool BreakWaiting() { return gWaiting.load() > 0; }

bool AwaitBreakRelease() {
  ++gWaiting;
  const std::uint64_t drops = gBreakState.load() & ~kHoldsMask;
  for (;;) {
    const std::uint64_t state = gBreakState.load();
    if ((state & ~kHoldsMask) != drops) {
      --gWaiting;
      return false;
    }
    // The break goes on, and ends the program: it stays counted, so that
    // the program's thread stops at its next release.
    if ((state & kHoldsMask) == 0) return true;
    Sleep(5);
  }
}

}  // namespace vukro
