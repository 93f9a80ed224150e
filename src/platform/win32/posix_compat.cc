#include <fcntl.h>
#include <io.h>

#include "platform/win32/paths.h"
#include "platform/win32/win_error.h"

namespace {

// The reports and the plain lines are written through descriptors 1 and 2
// and carry their own CR LF: no newline translation may touch them.
const bool gBinaryStandardStreams = [] {
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  return true;
}();

}  // namespace

extern "C" int unlinkat(int dirFd, const char* name, int /*flags*/) {
  if (DeleteFileW(vukro::PathAt(dirFd, name).c_str())) return 0;
  errno = vukro::ErrnoFromWinError(GetLastError());
  return -1;
}
