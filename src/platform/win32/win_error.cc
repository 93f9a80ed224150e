#include "platform/win32/win_error.h"

#include <cerrno>

#include "platform/io_error.h"
#include "platform/win32/windows_error_number.h"

namespace vukro {

void ThrowWinError(DWORD code, std::source_location where) {
  throw IoError(IoErrorNumberFromWindowsError(code), static_cast<int>(code),
                IoLocation::From(where));
}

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
