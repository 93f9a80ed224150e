#include <fcntl.h>
#include <io.h>

#include "platform/win32/paths.h"
#include "platform/win32/win_error.h"

extern "C" int unlinkat(int dirFd, const char* name, int /*flags*/) {
  if (DeleteFileW(vukro::PathAt(dirFd, name).c_str())) return 0;
  errno = vukro::ErrnoFromWinError(GetLastError());
  return -1;
}

extern "C" int fcntl(int fd, int command, ...) {
  if (command == F_DUPFD_CLOEXEC) return _dup(fd);
  errno = EINVAL;
  return -1;
}
