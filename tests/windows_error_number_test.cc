/*
 * Runs a table of Windows error codes through IoErrorNumberFromWindowsError and compares each
 * result with the expected number.
 */
#include "platform/win32/windows_error_number.h"

#include <gtest/gtest.h>

namespace vukro {
namespace {

TEST(WindowsErrorNumberTest, MapsSystemCodesToReportNumbers) {
  struct Case {
    unsigned long code;
    int number;
  };
  // Codes 2 to 6 keep their value, full-disk and closed-pipe codes share 101 (112 and 39 both give
  // it), and the remaining rows, including 0, expect 31.
  const Case cases[] = {
      {2, 2},                // ERROR_FILE_NOT_FOUND
      {3, 3},                // ERROR_PATH_NOT_FOUND
      {4, 4},                // ERROR_TOO_MANY_OPEN_FILES
      {5, 5},                // ERROR_ACCESS_DENIED
      {6, 6},                // ERROR_INVALID_HANDLE
      {112, 101},            // ERROR_DISK_FULL
      {39, 101},             // ERROR_HANDLE_DISK_FULL
      {109, 101},            // ERROR_BROKEN_PIPE
      {232, 101},            // ERROR_NO_DATA
      {32, 31},              // ERROR_SHARING_VIOLATION
      {33, 31},              // ERROR_LOCK_VIOLATION
      {1, 31},               // ERROR_INVALID_FUNCTION
      {0, 31},    {80, 31},  // ERROR_FILE_EXISTS
      {1920, 31},            // ERROR_CANT_ACCESS_FILE
  };
  // EXPECT_EQ continues after a mismatch, and the streamed code identifies the row, since several
  // rows share a number.
  for (const Case& c : cases) EXPECT_EQ(IoErrorNumberFromWindowsError(c.code), c.number) << c.code;
}

}  // namespace
}  // namespace vukro
