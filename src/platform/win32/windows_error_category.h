#pragma once

#include <system_error>

namespace vukro {

/// The category of Windows system error codes (GetLastError()), whose
/// default_error_condition gives each code the portable std::errc of its
/// POSIX twin (ERROR_FILE_EXISTS is EEXIST's file_exists), or none. Written
/// with the codes' numbers, so that it builds and is tested on every system.
const std::error_category& WindowsCategory();

/// The Windows code that stands for `condition`: the first code the
/// category maps to it, or ERROR_GEN_FAILURE (31) where none does.
int WindowsCodeFor(std::errc condition);

}  // namespace vukro
