// How the new list talks to Windows: a new file that always has a name and
// that nobody else may open, renamed through its handle, put in the list's
// place by ReplaceFileW (which keeps the list's security and streams), and
// the list's share mode, which keeps writers out while it is copied over.
#include <cstring>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/system_error.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

// The new file is read, written, renamed and deleted through its handle;
// others may not open it, but a break's clean-up may remove it by name.
constexpr DWORD kNewFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kNewFileShare = FILE_SHARE_DELETE;

// The attributes the new list takes over from the old one, where Windows
// does not carry them itself. Read-only lists are refused before anything
// is written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/// Marks the file behind `handle` (opened with DELETE) for removal, which
/// happens once it is closed; whatever name it has by then.
bool DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return win.setFileInformation(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

std::vector<std::string> NamesIn(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = win.findFirstFile(PathAt(dirFd, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string name = WideToUtf8(found.cFileName);
    if (wanted(name)) names.push_back(std::move(name));
  } while (win.findNextFile(search, &found));
  win.findClose(search);
  return names;
}

File OpenToLook(int dirFd, const std::string& name, bool forRemoval) {
  // Shared with nobody: it opens only when no living run holds it (a run
  // holds its new file open from start to end).
  const DWORD access = forRemoval ? DELETE | FILE_READ_ATTRIBUTES : GENERIC_READ;
  const HANDLE handle =
      win.createFile(PathAt(dirFd, name).c_str(), access | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  return File(AdoptHandle(handle));
}

// The share mode of OpenToLook told already.
bool HeldByNoRun(const File& /*file*/) { return true; }

// A living run shares its new file and kept copy with nobody.
bool HeldOpenElsewhere(std::error_code error) { return IsWinError(error, ERROR_SHARING_VIOLATION); }

std::error_code RemoveHeldFile(int /*dirFd*/, const std::string& /*name*/, const File& file) {
  return DeleteThroughHandle(HandleOf(file.fd())) ? std::error_code() : LastSystemError();
}

std::error_code SyncDirectory(int dirFd) {
  // Flushing needs the right to add files, which the name just made shows.
  const HANDLE handle =
      win.createFile(PathAt(dirFd, ".").c_str(), FILE_ADD_FILE | SYNCHRONIZE, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  const File directory(AdoptHandle(handle));
  if (win.flushFileBuffers(handle)) return {};
  // Some file systems cannot flush a directory; their names are as safe as
  // they get.
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_PARAMETER &&
      error != ERROR_NOT_SUPPORTED && error != ERROR_WRITE_PROTECT) {
    return WinError(error);
  }
  return {};
}

// The run's handle of the list has shared no writing since the list was
// opened: nobody else can write it until the run closes it.
bool HoldOffWriters(const File& /*list*/) { return true; }
void LetWritersIn(const File& /*list*/) {}

// Windows knows a directory's rights only by trying: whether the new file
// may go beside the list is found when it is created.
ReplaceFacts FactsAtStart(const ListPlace& /*place*/) { return {}; }

// Every new file has a name on Windows.
bool CreateUnnamedFile(int /*dirFd*/, File& /*file*/, std::error_code& /*error*/) { return false; }

std::error_code CreateNamedFile(int dirFd, const std::string& name, File& file) {
  // A fresh file only, never a link or an existing name, for this user
  // alone: the replacement gives it the list's own rules.
  PrivateSecurity security;
  const HANDLE handle = win.createFile(
      PathAt(dirFd, name).c_str(), kNewFileAccess, kNewFileShare, security.attributes(), CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  file = File(AdoptHandle(handle));
  return file.is_open() ? std::error_code() : WinError(ERROR_TOO_MANY_OPEN_FILES);
}

std::error_code RenameNewFile(File& file, int dirFd, const std::string& /*from*/,
                              const std::string& to) {
  // Renamed through its handle, so that it is this file that gets the name.
  std::wstring target = PathAt(dirFd, to);
  if (target.starts_with(L"\\\\?\\")) target[1] = L'?';  // the system's own form
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, target.data(), bytes);
  if (win.setFileInformation(HandleOf(file.fd()), FileRenameInfo, rename,
                             static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  return LastSystemError();
}

std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept) {
  // ReplaceFileW keeps the list's security, streams and attributes; the
  // attributes are set here too, for systems whose ReplaceFileW does not.
  FILE_BASIC_INFO listInfo{};
  if (!win.getFileInformationEx(HandleOf(list.fd()), FileBasicInfo, &listInfo, sizeof listInfo)) {
    return LastSystemError();
  }
  const DWORD wanted = listInfo.FileAttributes & kKeptAttributes;
  if (wanted == 0) return {};
  FILE_BASIC_INFO made{};
  made.FileAttributes = wanted;  // the times stay as they are
  // An attribute the new file cannot take is kept by a copy in place.
  kept.attributes = win.setFileInformation(HandleOf(fresh.fd()), FileBasicInfo, &made, sizeof made);
  return {};
}

ReplaceResult ReplaceListWith(const ListPlace& place, int dirFd, const std::string& name,
                              File& fresh) {
  const std::wstring list = PathAt(place.directory.fd(), place.name);
  const std::wstring path = PathAt(dirFd, name);
  // ReplaceFileW opens the new file for itself alone.
  if (const std::error_code error = CloseFile(fresh.Release())) {
    return {ReplaceEnd::kFailed, error};
  }
  if (win.replaceFile(list.c_str(), path.c_str(), nullptr, 0, nullptr, nullptr)) return {};
  // It may have moved the list away and left the new file where it was.
  return {ReplaceEnd::kUncertain, LastSystemError()};
}

File OpenNewFileAgain(int dirFd, const std::string& name) {
  const HANDLE handle =
      win.createFile(PathAt(dirFd, name).c_str(), kNewFileAccess, kNewFileShare, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  return File(AdoptHandle(handle));
}

std::error_code MoveToListsName(int dirFd, const std::string& name, const ListPlace& place) {
  const std::wstring list = PathAt(place.directory.fd(), place.name);
  if (win.moveFile(PathAt(dirFd, name).c_str(), list.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  return LastSystemError();
}

}  // namespace vukro
