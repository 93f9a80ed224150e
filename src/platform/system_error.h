#pragma once

#include <source_location>

namespace vukro {

/// Throws IoError for `code`, an error code as this system's file calls give
/// it (errno on POSIX, the Windows error code on Windows), so that the
/// report carries the system's own code.
[[noreturn]] void ThrowSystemError(int code,
                                   std::source_location where = std::source_location::current());

}  // namespace vukro
