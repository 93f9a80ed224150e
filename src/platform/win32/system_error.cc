// Windows errors: the codes of GetLastError(), whose portable conditions
// the shared table of windows_error_category.cc gives.
#include "platform/system_error.h"

#include <windows.h>

#include "platform/win32/windows_error_category.h"

namespace vukro {

const std::error_category& SystemCategory() { return WindowsCategory(); }

std::error_code LastSystemError() { return SystemError(static_cast<int>(GetLastError())); }

std::error_code SystemErrorFor(std::errc condition) {
  return SystemError(WindowsCodeFor(condition));
}

}  // namespace vukro
