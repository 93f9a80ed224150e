#pragma once

#include <source_location>
#include <system_error>

namespace vukro {

// A failed system call's error is a std::error_code: the system's own code
// (errno on POSIX, the Windows error code on Windows) in this system's
// category, whose default_error_condition gives the portable std::errc.
// The platform compares errors by their condition (`error ==
// std::errc::file_exists`); the I/O error report's number comes from the
// condition by one table (IoErrorNumberOf), and its API code is the
// system's own code.

/// The category of this system's own error codes: errno values on POSIX,
/// Windows error codes on Windows.
const std::error_category& SystemCategory();

/// `native`, a code as this system's calls give it, as an error.
inline std::error_code SystemError(int native) { return {native, SystemCategory()}; }

/// The error of the last call that failed on this thread (errno, or
/// GetLastError()), for a caller that was told only that it failed.
std::error_code LastSystemError();

/// The error this system's calls give for `condition`, for a failure the
/// platform finds by itself (a name that is taken, a file it refuses): the
/// errno value on POSIX, the Windows code that stands for it on Windows.
/// Safe in a signal handler.
std::error_code SystemErrorFor(std::errc condition);

/// Throws IoError for `error`, located where it is called: the throw site
/// names the failing operation.
[[noreturn]] void ThrowSystemError(std::error_code error,
                                   std::source_location where = std::source_location::current());

}  // namespace vukro
