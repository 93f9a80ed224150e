/*
 * Folds errno values into the few numbers of the I/O error report; a value with no case of its
 * own, 0 included, falls to kGeneralFailure.
 */
#include "platform/posix/errno_number.h"

#include <cerrno>

#include "platform/io_error.h"

namespace vukro {

int IoErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    // EAGAIN has the same value on Linux, so adding it as a case would not compile.
    case EWOULDBLOCK:
    case EEXIST:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:
      return kIncompleteWrite;
    default:
      return kGeneralFailure;
  }
}

}  // namespace vukro
