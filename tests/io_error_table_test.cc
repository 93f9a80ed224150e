// The same failure ends with the same report number and exit code on
// Linux and on Windows: one table of failures, each with the codes either
// system gives for it. Both test binaries compile this file: on Linux it
// checks the errno values through the program's own category and the
// Windows codes through the shared Windows category; under wine it checks
// the Windows codes through the Windows build itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/io_error.h"
#include "platform/system_error.h"
#include "platform/win32/windows_error_category.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/variant.h"

// The errno values of a failure: Linux's codes, left out of the Windows
// build, whose C runtime numbers them its own way and whose calls never
// give them.
#ifdef _WIN32
#define ERRNOS(...) \
  {}
#else
#define ERRNOS(...) \
  { __VA_ARGS__ }
#endif

namespace vukro {
namespace {

/// One failure the program can meet, as each system tells it.
struct Failure {
  const char* what;
  std::vector<int> errnos;        ///< POSIX's codes for it
  std::vector<int> windowsCodes;  ///< Windows' codes for it
  int number;                     ///< the report's number: vukro's exit code
};

// Every failure the program's calls can meet (docs/io-errors.md).
const Failure kFailures[] = {
    {"a missing file", ERRNOS(ENOENT), {2 /*ERROR_FILE_NOT_FOUND*/}, 2},
    {"a name on the way that is no directory",
     ERRNOS(ENOTDIR),
     {3 /*ERROR_PATH_NOT_FOUND*/, 267 /*ERROR_DIRECTORY*/},
     3},
    {"a name too long", ERRNOS(ENAMETOOLONG), {206 /*ERROR_FILENAME_EXCED_RANGE*/}, 3},
    {"too many links", ERRNOS(ELOOP), {1921 /*ERROR_CANT_RESOLVE_FILENAME*/}, 3},
    {"too many open files", ERRNOS(EMFILE, ENFILE), {4 /*ERROR_TOO_MANY_OPEN_FILES*/}, 4},
    // A directory opened as a file is refused by Windows as any access.
    {"access refused", ERRNOS(EACCES, EPERM, EISDIR), {5 /*ERROR_ACCESS_DENIED*/}, 5},
    {"a read-only file system", ERRNOS(EROFS), {19 /*ERROR_WRITE_PROTECT*/}, 5},
    {"a file another process holds",
     ERRNOS(EWOULDBLOCK, EAGAIN, ETXTBSY),
     {32 /*ERROR_SHARING_VIOLATION*/, 33 /*ERROR_LOCK_VIOLATION*/},
     5},
    // Running out of new files' names (atomic_replace.cc).
    {"a name that is taken",
     ERRNOS(EEXIST),
     {80 /*ERROR_FILE_EXISTS*/, 183 /*ERROR_ALREADY_EXISTS*/},
     5},
    {"an invalid handle", ERRNOS(EBADF), {6 /*ERROR_INVALID_HANDLE*/}, 6},
    {"a full disk",
     ERRNOS(ENOSPC, EDQUOT),
     {112 /*ERROR_DISK_FULL*/, 39 /*ERROR_HANDLE_DISK_FULL*/, 1295 /*ERROR_DISK_QUOTA_EXCEEDED*/},
     101},
    {"a file too large", ERRNOS(EFBIG), {223 /*ERROR_FILE_TOO_LARGE*/}, 101},
    {"a reader that has gone",
     ERRNOS(EPIPE),
     {109 /*ERROR_BROKEN_PIPE*/, 232 /*ERROR_NO_DATA*/},
     101},
    {"a failing device", ERRNOS(EIO), {1117 /*ERROR_IO_DEVICE*/}, 31},
    {"a call the file system does not take",
     ERRNOS(ENOTSUP, ENOSYS),
     {50 /*ERROR_NOT_SUPPORTED*/, 1 /*ERROR_INVALID_FUNCTION*/, 120 /*ERROR_CALL_NOT_IMPLEMENTED*/},
     31},
    {"no locks", ERRNOS(ENOLCK), {}, 31},
    {"a file replaced meanwhile", ERRNOS(ESTALE), {1006 /*ERROR_FILE_INVALID*/}, 31},
    {"a busy file", ERRNOS(EBUSY), {170 /*ERROR_BUSY*/}, 31},
    {"another device", ERRNOS(EXDEV), {17 /*ERROR_NOT_SAME_DEVICE*/}, 31},
    {"an invalid argument", ERRNOS(EINVAL), {87 /*ERROR_INVALID_PARAMETER*/}, 31},
    {"too little memory",
     ERRNOS(ENOMEM),
     {8 /*ERROR_NOT_ENOUGH_MEMORY*/, 14 /*ERROR_OUTOFMEMORY*/},
     31},
    {"a name or a file Windows cannot take",
     {},
     {123 /*ERROR_INVALID_NAME*/, 1920 /*ERROR_CANT_ACCESS_FILE*/, 31 /*ERROR_GEN_FAILURE*/},
     31},
};

/// The codes this system's calls give for `failure`.
const std::vector<int>& NativeCodes(const Failure& failure) {
#ifdef _WIN32
  return failure.windowsCodes;
#else
  return failure.errnos;
#endif
}

/// The IoError that ThrowSystemError makes of `error`.
IoError Thrown(std::error_code error) {
  try {
    ThrowSystemError(error);
  } catch (const IoError& thrown) {
    return thrown;
  }
  return IoError(kGeneralFailure, {});
}

TEST(IoErrorTableTest, TheSameFailureEndsAlikeOnEverySystem) {
  for (const Failure& failure : kFailures) {
    for (const int code : NativeCodes(failure)) {
      const IoError error = Thrown(SystemError(code));
      EXPECT_EQ(error.number(), failure.number) << failure.what << ": " << code;
      // The report shows the system's own code.
      EXPECT_EQ(error.apiCode(), code) << failure.what;
      EXPECT_EQ(IoErrorExitCode(IoReportStyle::kDos, error), failure.number) << failure.what;
      EXPECT_EQ(IoErrorExitCode(IoReportStyle::kOs2, error), kExitOs2IoError) << failure.what;
      const std::string number = std::to_string(failure.number);
      EXPECT_TRUE(IoReportText(IoReportStyle::kOs2, error)
                      .starts_with("I/O error: status = " + number +
                                   "  API code = " + std::to_string(code) + "\r\n"))
          << failure.what << ": " << IoReportText(IoReportStyle::kOs2, error);
      char dos[32];
      std::snprintf(dos, sizeof dos, "Runtime error %03d at ", failure.number);
      EXPECT_TRUE(IoReportText(IoReportStyle::kDos, error).starts_with(dos)) << failure.what;
    }
  }
}

// The Windows category is shared source: the table holds for it on every
// system, so that a Linux run of the tests checks Windows' numbers too.
TEST(IoErrorTableTest, WindowsCodesTakeTheNumbersOfTheirPosixTwins) {
  for (const Failure& failure : kFailures) {
    for (const int code : failure.windowsCodes) {
      EXPECT_EQ(IoErrorNumberOf({code, WindowsCategory()}), failure.number)
          << failure.what << ": " << code;
    }
  }
}

// What the platform finds by itself carries the code this system's calls
// give for it, and keeps its condition, so that it is told apart and
// numbered like a call's failure.
TEST(IoErrorTableTest, ThePlatformsOwnFailuresKeepTheirConditions) {
  const std::errc conditions[] = {
      std::errc::no_such_file_or_directory, std::errc::permission_denied,  std::errc::file_exists,
      std::errc::operation_would_block,     std::errc::no_space_on_device, std::errc::not_supported,
      std::errc::too_many_files_open,
  };
  for (const std::errc condition : conditions) {
    const std::error_code error = SystemErrorFor(condition);
    EXPECT_EQ(&error.category(), &SystemCategory());
    EXPECT_EQ(error, condition) << static_cast<int>(condition);
    const std::error_code windows(WindowsCodeFor(condition), WindowsCategory());
    EXPECT_EQ(windows, condition) << static_cast<int>(condition);
    EXPECT_EQ(IoErrorNumberOf(windows), IoErrorNumberOf(error)) << static_cast<int>(condition);
  }
  // The API codes the reports have always shown for them.
  EXPECT_EQ(WindowsCodeFor(std::errc::file_exists), 80);            // ERROR_FILE_EXISTS
  EXPECT_EQ(WindowsCodeFor(std::errc::no_space_on_device), 39);     // ERROR_HANDLE_DISK_FULL
  EXPECT_EQ(WindowsCodeFor(std::errc::operation_would_block), 32);  // ERROR_SHARING_VIOLATION
  EXPECT_EQ(WindowsCodeFor(std::errc::not_supported), 50);          // ERROR_NOT_SUPPORTED
  // A condition no Windows code stands for: a general failure.
  EXPECT_EQ(WindowsCodeFor(std::errc::owner_dead), 31);
  EXPECT_EQ(IoErrorNumberOf({31, WindowsCategory()}), kGeneralFailure);
}

TEST(IoErrorTableTest, AFailureTheProgramFindsHasNoApiCode) {
  for (const IoErrorNumber number : {kShortRead, kIncompleteWrite, kFileNotOpen}) {
    try {
      ThrowIoNumber(number);
      FAIL() << "nothing thrown";
    } catch (const IoError& error) {
      EXPECT_EQ(error.number(), number);
      EXPECT_EQ(error.apiCode(), 0);
      EXPECT_FALSE(error.code());
      EXPECT_EQ(IoErrorExitCode(IoReportStyle::kDos, error), number);
      EXPECT_EQ(IoErrorExitCode(IoReportStyle::kOs2, error), kExitOs2IoError);
    }
  }
}

TEST(IoErrorTableTest, EachThrowSiteNamesItsOwnPlace) {
  const auto at = [](int which) {
    try {
      if (which == 0) ThrowSystemError(SystemErrorFor(std::errc::file_exists));
      ThrowSystemError(SystemErrorFor(std::errc::file_exists));
    } catch (const IoError& error) {
      return error.location().Packed();
    }
    return 0u;
  };
  EXPECT_NE(at(0), at(1));
  EXPECT_EQ(at(0), at(0));
}

}  // namespace
}  // namespace vukro
