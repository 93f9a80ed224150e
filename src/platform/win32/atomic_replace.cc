#include "platform/atomic_replace.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/signals.h"
#include "platform/win32/paths.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

// The attributes the new list takes over from the old one. Read-only lists
// are refused before anything is written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string DirectoryPrefix(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash != std::string::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

}  // namespace

std::string ResolveLinks(int dirFd, const std::string& name, Here where) {
  const std::wstring path = PathAt(dirFd, name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowWinError(GetLastError(), where);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return name;
  // Opened through its links, the file tells the path it really has.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowWinError(GetLastError(), where);
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length < buffer.size()) break;
    buffer.resize(length + 1);
  }
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (length == 0) ThrowWinError(error, where);
  return WideToUtf8(std::wstring_view(buffer.data(), length));
}

// On Windows the members hold: target_ and temporary_ the full names (as
// Windows opens them, in UTF-8), mode_ the list's attributes to keep;
// directory_, owner_ and group_ stay unused.
FileReplacement::FileReplacement(int dirFd, const std::string& name, Here where) {
  const std::wstring target = PathAt(dirFd, ResolveLinks(dirFd, name, where));
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowWinError(GetLastError(), where);
  // A list the user may not write is refused before anything is created.
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ThrowWinError(ERROR_ACCESS_DENIED, where);
  }
  mode_ = static_cast<mode_t>(attributes & kKeptAttributes);
  target_ = WideToUtf8(target);

  static std::atomic<unsigned> counter{0};
  const std::string directory = DirectoryPrefix(target_);
  const std::string base = target_.substr(directory.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = directory + "." + base + ".vukro-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(counter++);
    // A fresh file only (never a link or an existing name), kept from other
    // programs while it is written; deleting stays allowed for a break.
    const HANDLE handle =
        CreateFileW(Utf8ToWide(temporary_).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = PosixFile(AdoptHandle(handle));
      if (!file_.is_open()) ThrowWinError(ERROR_TOO_MANY_OPEN_FILES, where);
      SetBreakLeftover(AT_FDCWD, temporary_.c_str());
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      temporary_.clear();
      ThrowWinError(error, where);
    }
  }
  temporary_.clear();
  ThrowWinError(ERROR_FILE_EXISTS, where);
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (committed_ || temporary_.empty()) return;
  file_.CloseQuietly();
  DeleteFileW(Utf8ToWide(temporary_).c_str());
}

void FileReplacement::Commit(Here where) {
  file_.Sync(where);
  file_.Close(where);
  const std::wstring temporary = Utf8ToWide(temporary_);
  if (mode_ != 0 && !SetFileAttributesW(temporary.c_str(), mode_)) {
    ThrowWinError(GetLastError(), where);
  }
  if (!MoveFileExW(temporary.c_str(), Utf8ToWide(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowWinError(GetLastError(), where);
  }
  ForgetBreakLeftover();
  committed_ = true;
}

}  // namespace vukro
