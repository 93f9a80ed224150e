#include "platform/system_error.h"

#include "platform/win32/win_error.h"

namespace vukro {

void ThrowSystemError(int code, std::source_location where) {
  ThrowWinError(static_cast<DWORD>(code), where);
}

}  // namespace vukro
