/*
 * Turns Windows error codes into a thrown system error or an errno value.
 */
#include "platform/win32/win_error.h"

#include <cerrno>

#include "platform/system_error.h"

namespace vukro {

void ThrowWinError(DWORD code, std::source_location where) {
  ThrowSystemError(static_cast<int>(code), where);
}

// Many to one: 39 and 112 both give ENOSPC, and an unlisted code such as ERROR_SHARING_VIOLATION
// (32) gives EIO.
int ErrnoFromWinError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace vukro
