#pragma once

#include <windows.h>

#include <system_error>

#include "platform/system_error.h"

namespace vukro {

/// The Windows code `code` as an error.
inline std::error_code WinError(DWORD code) { return SystemError(static_cast<int>(code)); }

/// True when `error` is the Windows code `code` itself.
inline bool IsWinError(std::error_code error, DWORD code) { return error == WinError(code); }

}  // namespace vukro
