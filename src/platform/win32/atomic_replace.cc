// How the new list talks to Windows: a new file that always has a name and
// that nobody else may open, renamed through its handle, put in the list's
// place by ReplaceFileW (which keeps the list's security and streams), and
// the list's share mode, which keeps writers out while it is copied over.
#include "platform/atomic_replace.h"

#include <cstring>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/signals.h"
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

void SyncDirectory(int dirFd) {
  // Flushing needs the right to add files, which the name just made shows.
  const HANDLE handle =
      win.createFile(PathAt(dirFd, ".").c_str(), FILE_ADD_FILE | SYNCHRONIZE, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(LastSystemError());
  const File directory(AdoptHandle(handle));
  if (win.flushFileBuffers(handle)) return;
  // Some file systems cannot flush a directory; their names are as safe as
  // they get.
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_PARAMETER &&
      error != ERROR_NOT_SUPPORTED && error != ERROR_WRITE_PROTECT) {
    ThrowSystemError(WinError(error));
  }
}

// The run's handle of the list has shared no writing since the list was
// opened: nobody else can write it until the run closes it.
bool HoldOffWriters(const File& /*list*/) { return true; }
void LetWritersIn(const File& /*list*/) {}

// Windows knows a directory's rights only by trying: whether the new file
// may go beside the list is found when it is created.
void FileReplacement::LearnFactsAtStart() {}

// Every new file has a name on Windows.
bool FileReplacement::CreateUnnamedFile() { return false; }

std::error_code FileReplacement::CreateNamedFile(const std::string& name) {
  // A fresh file only, never a link or an existing name, for this user
  // alone: the replacement gives it the list's own rules.
  PrivateSecurity security;
  const HANDLE handle = win.createFile(
      PathAt(newDirFd_, name).c_str(), kNewFileAccess, kNewFileShare, security.attributes(),
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  file_ = File(AdoptHandle(handle));
  return file_.is_open() ? std::error_code() : WinError(ERROR_TOO_MANY_OPEN_FILES);
}

std::error_code FileReplacement::RenameNewFile(const std::string& /*from*/, const std::string& to) {
  // Renamed through its handle, so that it is this file that gets the name.
  std::wstring target = PathAt(newDirFd_, to);
  if (target.starts_with(L"\\\\?\\")) target[1] = L'?';  // the system's own form
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, target.data(), bytes);
  if (win.setFileInformation(HandleOf(file_.fd()), FileRenameInfo, rename,
                             static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  return LastSystemError();
}

void FileReplacement::CarryMetadata() {
  // ReplaceFileW keeps the list's security, streams and attributes; the
  // attributes are set here too, for systems whose ReplaceFileW does not.
  FILE_BASIC_INFO list{};
  if (!win.getFileInformationEx(HandleOf(place_.file.fd()), FileBasicInfo, &list, sizeof list)) {
    ThrowSystemError(LastSystemError());
  }
  const DWORD wanted = list.FileAttributes & kKeptAttributes;
  if (wanted == 0) return;
  FILE_BASIC_INFO fresh{};
  fresh.FileAttributes = wanted;  // the times stay as they are
  // An attribute the new file cannot take is kept by a copy in place.
  facts_.attributesKept =
      win.setFileInformation(HandleOf(file_.fd()), FileBasicInfo, &fresh, sizeof fresh);
}

bool FileReplacement::RenameIntoPlace() {
  const std::optional<FileId> id = IdOf(file_);
  const std::wstring list = PathAt(place_.directory.fd(), place_.name);
  const std::wstring fresh = PathAt(newDirFd_, newName_);
  // ReplaceFileW opens the new file for itself alone.
  file_.Close();
  if (win.replaceFile(list.c_str(), fresh.c_str(), nullptr, 0, nullptr, nullptr)) {
    ForgetBreakLeftover();
    newName_.clear();
    // The new name's entry goes to the disk as far as Windows lets it.
    try {
      SyncDirectory(place_.directory.fd());
    } catch (const IoError&) {
    }
    return true;
  }
  const DWORD error = GetLastError();
  // The new file again, if it is still this run's.
  const HANDLE handle = win.createFile(fresh.c_str(), kNewFileAccess, kNewFileShare, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) file_ = File(AdoptHandle(handle));
  if (!file_.is_open() || IdOf(file_) != id) {
    file_.CloseQuietly();
    ForgetBreakLeftover();
    newName_.clear();
    ThrowSystemError(WinError(error));
  }
  const std::optional<FileSnapshot> now = SnapshotOfName(place_.directory.fd(), place_.name);
  const DWORD lookError = now ? 0 : GetLastError();
  // Refused with the list left as it was: copied in place instead.
  if (now && now->id == place_.asRead.id) return false;
  if (!now && lookError == ERROR_FILE_NOT_FOUND) {
    // The list was moved away, but the new one did not take its name: it
    // goes there once more, or is kept for the user.
    if (win.moveFile(fresh.c_str(), list.c_str(), MOVEFILE_WRITE_THROUGH)) {
      ForgetBreakLeftover();
      newName_.clear();
      return true;
    }
    const IoError cause(LastSystemError(), IoLocation::From(Here::current()));
    KeepNewFile();
    throw PartialRewrite(cause, keptPath_);
  }
  // Somebody else's file has the list's name now: it stays.
  ThrowSystemError(WinError(error));
}

}  // namespace vukro
