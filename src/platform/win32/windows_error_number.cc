#include "platform/win32/windows_error_number.h"

#include "platform/io_error.h"

namespace vukro {
namespace {

// The Windows codes by their numbers, so that the mapping builds and is
// tested everywhere.
constexpr unsigned long kErrorFileNotFound = 2;
constexpr unsigned long kErrorPathNotFound = 3;
constexpr unsigned long kErrorTooManyOpenFiles = 4;
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorInvalidHandle = 6;
constexpr unsigned long kErrorHandleDiskFull = 39;
constexpr unsigned long kErrorBrokenPipe = 109;
constexpr unsigned long kErrorDiskFull = 112;
constexpr unsigned long kErrorNoData = 232;

}  // namespace

int IoErrorNumberFromWindowsError(unsigned long code) {
  switch (code) {
    case kErrorFileNotFound:
      return kFileNotFound;
    case kErrorPathNotFound:
      return kPathNotFound;
    case kErrorTooManyOpenFiles:
      return kTooManyOpenFiles;
    case kErrorAccessDenied:
      return kAccessDenied;
    case kErrorInvalidHandle:
      return kInvalidHandle;
    case kErrorDiskFull:
    case kErrorHandleDiskFull:
    // A log piped to a reader that has gone left bytes unwritten, as on Linux.
    case kErrorBrokenPipe:
    case kErrorNoData:
      return kIncompleteWrite;
    default:
      return kGeneralFailure;
  }
}

}  // namespace vukro
