#include "platform/io_error.h"

#include <string>
#include <string_view>

namespace vukro {
namespace {

/// The report's number of a portable condition.
struct ConditionNumber {
  std::errc condition;
  IoErrorNumber number;
};

// The one table, for every system; each system's category gives the
// condition of its own codes (linux/system_error.cc,
// win32/windows_error_category.cc). Searched in order; a condition that two
// names share on one system (EAGAIN is EWOULDBLOCK on Linux) is listed under
// both.
constexpr ConditionNumber kReportNumbers[] = {
    {std::errc::no_such_file_or_directory, kFileNotFound},
    {std::errc::not_a_directory, kPathNotFound},
    {std::errc::filename_too_long, kPathNotFound},
    {std::errc::too_many_symbolic_link_levels, kPathNotFound},
    {std::errc::too_many_files_open, kTooManyOpenFiles},
    {std::errc::too_many_files_open_in_system, kTooManyOpenFiles},
    // Refused: by the rights, the file system, or whoever holds the file.
    {std::errc::permission_denied, kAccessDenied},
    {std::errc::operation_not_permitted, kAccessDenied},
    {std::errc::read_only_file_system, kAccessDenied},
    {std::errc::is_a_directory, kAccessDenied},
    {std::errc::text_file_busy, kAccessDenied},
    {std::errc::operation_would_block, kAccessDenied},
    {std::errc::resource_unavailable_try_again, kAccessDenied},
    {std::errc::file_exists, kAccessDenied},
    {std::errc::bad_file_descriptor, kInvalidHandle},
    // A write left incomplete: a full disk (or quota), a file size limit, a
    // reader that has gone.
    {std::errc::no_space_on_device, kIncompleteWrite},
    {std::errc::file_too_large, kIncompleteWrite},
    {std::errc::broken_pipe, kIncompleteWrite},
};

}  // namespace

int IoErrorNumberOf(std::error_code error) {
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() != std::generic_category()) return kGeneralFailure;
  for (const ConditionNumber& entry : kReportNumbers) {
    if (condition.value() == static_cast<int>(entry.condition)) return entry.number;
  }
  return kGeneralFailure;
}

IoLocation IoLocation::From(const std::source_location& where) {
  // A small stable hash of the file's base name keeps the value independent
  // of the directory the program was built in.
  std::string_view file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char ch : file) hash = (hash ^ ch) * 16777619u;
  return {static_cast<std::uint16_t>(hash ^ (hash >> 16)),
          static_cast<std::uint16_t>(where.line())};
}

IoError::IoError(std::error_code error, IoLocation location)
    : std::runtime_error("I/O error " + std::to_string(IoErrorNumberOf(error))),
      number_(IoErrorNumberOf(error)),
      error_(error),
      location_(location) {}

IoError::IoError(IoErrorNumber number, IoLocation location)
    : std::runtime_error("I/O error " + std::to_string(number)),
      number_(number),
      location_(location) {}

void ThrowIoNumber(IoErrorNumber number, std::source_location where) {
  throw IoError(number, IoLocation::From(where));
}

}  // namespace vukro
