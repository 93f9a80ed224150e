#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>

namespace vukro {

/// Error numbers of the I/O error report that do not come from errno.
enum IoErrorNumber : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kGeneralFailure = 31,
  kShortRead = 100,
  kIncompleteWrite = 101,
  kFileNotOpen = 103,
};

/// Identifies a failing file operation: the source file (hashed to 16 bits)
/// and the line of the call, which the report prints as SSSS:OOOO.
struct IoLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  static IoLocation From(const std::source_location& where);
  std::uint32_t Packed() const { return (std::uint32_t{segment} << 16) | offset; }
};

/// A file operation failed: ends the run with the I/O error report.
class IoError : public std::runtime_error {
 public:
  IoError(int number, int apiCode, IoLocation location);

  /// The report's error number (1..255).
  int number() const { return number_; }
  /// The system's own error code of the failed call (errno, or the Windows
  /// code), 0 if none.
  int apiCode() const { return apiCode_; }
  IoLocation location() const { return location_; }

 private:
  int number_;
  int apiCode_;
  IoLocation location_;
};

/// Throws IoError with a report number that has no errno (100, 101, 103).
[[noreturn]] void ThrowIoNumber(int number,
                                std::source_location where = std::source_location::current());

}  // namespace vukro
