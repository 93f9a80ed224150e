#include "platform/atomic_replace.h"

#include <atomic>
#include <string>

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

}  // namespace

// On Windows the new list is always a named file beside the list, renamed
// over it with MoveFileExW; newName_ holds its full name (UTF-8) until it
// has taken the list's place.
FileReplacement::FileReplacement(const ListPlace& place, int /*workDirFd*/, Here where)
    : place_(place) {
  const std::wstring list = PathAt(place.directory.fd(), place.name);
  const DWORD attributes = GetFileAttributesW(list.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowWinError(GetLastError(), where);
  // A list the user may not write is refused before any pass.
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ThrowWinError(ERROR_ACCESS_DENIED, where);
  }
  prefix_ = "." + place.name + ".vukro-";
  RemoveLeftovers(place.directory.fd(), prefix_);

  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        prefix_ + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const std::wstring path = PathAt(place.directory.fd(), name);
    // A fresh file only (never a link or an existing name), kept from other
    // programs while it is written; deleting stays allowed for a break.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = PosixFile(AdoptHandle(handle));
      if (!file_.is_open()) ThrowWinError(ERROR_TOO_MANY_OPEN_FILES, where);
      newName_ = WideToUtf8(path);
      SetBreakLeftover(AT_FDCWD, newName_.c_str());
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ThrowWinError(error, where);
  }
  ThrowWinError(ERROR_FILE_EXISTS, where);
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (newName_.empty()) return;
  file_.CloseQuietly();
  DeleteFileW(Utf8ToWide(newName_).c_str());
}

bool FileReplacement::Commit(Here where) {
  file_.Sync(where);
  if (!StillAsRead(place_)) return false;
  const std::wstring list = PathAt(place_.directory.fd(), place_.name);
  const std::wstring fresh = Utf8ToWide(newName_);
  const DWORD attributes = GetFileAttributesW(list.c_str());
  file_.Close(where);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0 &&
      !SetFileAttributesW(fresh.c_str(), attributes & kKeptAttributes)) {
    ThrowWinError(GetLastError(), where);
  }
  if (!MoveFileExW(fresh.c_str(), list.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowWinError(GetLastError(), where);
  }
  ForgetBreakLeftover();
  newName_.clear();
  return true;
}

void RemoveLeftovers(int dirFd, const std::string& prefix) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(PathAt(dirFd, prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    // Opened by nobody else or not at all: a living run holds its new file
    // open, which makes this opening fail.
    const std::wstring path =
        PathAt(dirFd, prefix) + std::wstring(found.cFileName).substr(Utf8ToWide(prefix).size());
    const HANDLE handle =
        CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace vukro
