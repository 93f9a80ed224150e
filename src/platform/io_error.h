#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace vukro {

/// The error numbers of the I/O error report (docs/io-errors.md).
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

/// The report's number for a system's `error`, by its portable condition
/// (error.default_error_condition()): one table for every system, so that
/// the same failure ends with the same number on each. A condition the
/// table does not name, or a code its system maps to none, is 31.
int IoErrorNumberOf(std::error_code error);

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
  /// A system call failed with `error`; the number is IoErrorNumberOf's.
  IoError(std::error_code error, IoLocation location);
  /// The program found the failure itself (100, 101, 103): no system error.
  IoError(IoErrorNumber number, IoLocation location);

  /// The report's error number (1..255).
  int number() const { return number_; }
  /// The system's error; empty where the program found the failure itself.
  std::error_code code() const { return error_; }
  /// The system's own code of the failed call (errno, or the Windows
  /// code), as the report shows it; 0 if none.
  int apiCode() const { return error_.value(); }
  IoLocation location() const { return location_; }
  /// A line the report adds on standard error: what the failure means for
  /// the list, where that is not what it always means; empty for none.
  const std::string& note() const { return note_; }
  void SetNote(std::string note) { note_ = std::move(note); }

 private:
  int number_;
  std::error_code error_;
  IoLocation location_;
  std::string note_;
};

/// Throws IoError with a report number that has no system error (100, 101,
/// 103), located where it is called.
[[noreturn]] void ThrowIoNumber(IoErrorNumber number,
                                std::source_location where = std::source_location::current());

}  // namespace vukro
