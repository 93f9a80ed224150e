#include "platform/win32/windows_error_category.h"

#include <string>

namespace vukro {
namespace {

/// The condition of one Windows code.
struct CodeCondition {
  int code;
  std::errc condition;
};

// The Windows codes the program can meet, each with the portable condition
// of the errno value POSIX gives for the same failure; by number, so that
// the table builds everywhere. The first code of a condition is the one
// the program gives for it itself (WindowsCodeFor). A code not listed has
// no condition: the report's number 31.
constexpr CodeCondition kConditions[] = {
    {2, std::errc::no_such_file_or_directory},         // ERROR_FILE_NOT_FOUND
    {3, std::errc::not_a_directory},                   // ERROR_PATH_NOT_FOUND
    {267, std::errc::not_a_directory},                 // ERROR_DIRECTORY
    {206, std::errc::filename_too_long},               // ERROR_FILENAME_EXCED_RANGE
    {1921, std::errc::too_many_symbolic_link_levels},  // ERROR_CANT_RESOLVE_FILENAME
    {4, std::errc::too_many_files_open},               // ERROR_TOO_MANY_OPEN_FILES
    {5, std::errc::permission_denied},                 // ERROR_ACCESS_DENIED
    {19, std::errc::read_only_file_system},            // ERROR_WRITE_PROTECT
    // Another process holds the file, as a POSIX lock refused with EWOULDBLOCK.
    {32, std::errc::operation_would_block},  // ERROR_SHARING_VIOLATION
    {33, std::errc::operation_would_block},  // ERROR_LOCK_VIOLATION
    {80, std::errc::file_exists},            // ERROR_FILE_EXISTS
    {183, std::errc::file_exists},           // ERROR_ALREADY_EXISTS
    {6, std::errc::bad_file_descriptor},     // ERROR_INVALID_HANDLE
    // The code a write that took nothing stands for: first.
    {39, std::errc::no_space_on_device},    // ERROR_HANDLE_DISK_FULL
    {112, std::errc::no_space_on_device},   // ERROR_DISK_FULL
    {1295, std::errc::no_space_on_device},  // ERROR_DISK_QUOTA_EXCEEDED
    {223, std::errc::file_too_large},       // ERROR_FILE_TOO_LARGE
    // A log piped to a reader that has gone.
    {109, std::errc::broken_pipe},              // ERROR_BROKEN_PIPE
    {232, std::errc::broken_pipe},              // ERROR_NO_DATA
    {50, std::errc::not_supported},             // ERROR_NOT_SUPPORTED
    {1, std::errc::function_not_supported},     // ERROR_INVALID_FUNCTION
    {120, std::errc::function_not_supported},   // ERROR_CALL_NOT_IMPLEMENTED
    {87, std::errc::invalid_argument},          // ERROR_INVALID_PARAMETER
    {8, std::errc::not_enough_memory},          // ERROR_NOT_ENOUGH_MEMORY
    {14, std::errc::not_enough_memory},         // ERROR_OUTOFMEMORY
    {17, std::errc::cross_device_link},         // ERROR_NOT_SAME_DEVICE
    {145, std::errc::directory_not_empty},      // ERROR_DIR_NOT_EMPTY
    {170, std::errc::device_or_resource_busy},  // ERROR_BUSY
    {1117, std::errc::io_error},                // ERROR_IO_DEVICE
};

constexpr int kGenFailure = 31;  // ERROR_GEN_FAILURE

class WindowsErrorCategory final : public std::error_category {
 public:
  constexpr WindowsErrorCategory() = default;
  const char* name() const noexcept override { return "windows"; }
  std::string message(int value) const override { return "Windows error " + std::to_string(value); }
  std::error_condition default_error_condition(int value) const noexcept override {
    for (const CodeCondition& entry : kConditions) {
      if (entry.code == value) return entry.condition;
    }
    return {value, *this};
  }
};

// Initialised before anything runs, so that a signal handler may use it.
constinit const WindowsErrorCategory kWindowsCategory;

}  // namespace

const std::error_category& WindowsCategory() { return kWindowsCategory; }

int WindowsCodeFor(std::errc condition) {
  for (const CodeCondition& entry : kConditions) {
    if (entry.condition == condition) return entry.code;
  }
  return kGenFailure;
}

}  // namespace vukro
