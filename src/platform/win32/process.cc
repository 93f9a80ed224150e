#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include "platform/win32/break_hold.h"
#include "platform/win32/paths.h"

namespace vukro {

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

BreakHold::BreakHold() : saved_() { HoldBreaks(); }

BreakHold::~BreakHold() { ReleaseBreaks(); }

}  // namespace vukro
