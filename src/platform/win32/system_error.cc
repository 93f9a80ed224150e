#include "platform/system_error.h"

#include "platform/io_error.h"
#include "platform/win32/windows_error_number.h"

namespace vukro {

void ThrowSystemError(int code, std::source_location where) {
  throw IoError(IoErrorNumberFromWindowsError(static_cast<unsigned long>(code)), code,
                IoLocation::From(where));
}

}  // namespace vukro
