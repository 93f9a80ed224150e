#pragma once

#include <windows.h>

#include <source_location>

namespace vukro {

/// Throws IoError for Windows error `code` at the caller's location.
[[noreturn]] void ThrowWinError(DWORD code,
                                std::source_location where = std::source_location::current());

/// The errno value nearest to Windows error `code`, for POSIX-style callers.
int ErrnoFromWinError(DWORD code);

}  // namespace vukro
