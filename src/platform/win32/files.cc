#include "platform/win32/files.h"

#include <io.h>
// After windows.h (through files.h), which it needs.
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "platform/files_system.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

timespec FromFileTime(std::int64_t ticks) {
  // FILETIME counts 100 ns steps.
  timespec time{};
  time.tv_sec = static_cast<time_t>(ticks / 10'000'000);
  time.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
  return time;
}

/// The file `name` in `dirFd` leads to, opened as itself with `access`;
/// INVALID_HANDLE_VALUE when the name leads nowhere.
HANDLE OpenAsItself(int dirFd, const char* name, DWORD access) {
  return win.createFile(PathAt(dirFd, name).c_str(), access | SYNCHRONIZE, kShareAll, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
}

/// A second handle, with `access`, of the directory `dirFd` (or of the
/// working directory), without looking its name up again where it is held;
/// INVALID_HANDLE_VALUE when it cannot be had.
HANDLE OpenDirectoryAgain(int dirFd, DWORD access) {
  if (dirFd == kWorkingDirectory) {
    return win.createFile(PathAt(dirFd, ".").c_str(), access | SYNCHRONIZE, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  return win.reOpenFile(HandleOf(dirFd), access | SYNCHRONIZE, kShareAll,
                        FILE_FLAG_BACKUP_SEMANTICS);
}

/// The name of the account `sid` ("DOMAIN\\user"), or its number where
/// this machine cannot name it (a deleted account, another domain's).
std::string AccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (win.lookupAccountSid(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    std::wstring named = domain;
    if (!named.empty()) named += L'\\';
    named += name;
    return WideToUtf8(named);
  }
  wchar_t* number = nullptr;
  if (!ConvertSidToStringSidW(sid, &number)) return "?";
  std::string text = WideToUtf8(number);
  LocalFree(number);
  return text;
}

}  // namespace

const std::string_view kDirectorySeparators = "\\/";

// These two alone, by their codes: a name on the way that is no directory
// (ERROR_DIRECTORY) says nothing of the name.
bool NameIsMissing(std::error_code error) {
  return IsWinError(error, ERROR_FILE_NOT_FOUND) || IsWinError(error, ERROR_PATH_NOT_FOUND);
}

FileId FileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win.getFileInformation(handle, &info)) return std::nullopt;
  return FileIdOf(info);
}

std::optional<FileSnapshot> SnapshotOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!win.getFileInformation(handle, &info) ||
      !win.getFileInformationEx(handle, FileBasicInfo, &times, sizeof times)) {
    return std::nullopt;
  }
  FileSnapshot snapshot;
  snapshot.id = FileIdOf(info);
  snapshot.size = static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  snapshot.mtime = FromFileTime(times.LastWriteTime.QuadPart);
  snapshot.ctime = FromFileTime(times.ChangeTime.QuadPart);
  snapshot.links = info.nNumberOfLinks;
  return snapshot;
}

File DuplicateDescriptor(int fd) { return File(_dup(fd)); }

std::optional<FileId> IdOf(const File& file) {
  if (!file.is_open()) return std::nullopt;
  return IdOfHandle(HandleOf(file.fd()));
}

std::optional<FileSnapshot> SnapshotOf(const File& file) {
  if (!file.is_open()) return std::nullopt;
  return SnapshotOfHandle(HandleOf(file.fd()));
}

std::optional<FileSnapshot> SnapshotOfName(int dirFd, const std::string& name) {
  const HANDLE handle = OpenAsItself(dirFd, name.c_str(), FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto snapshot = SnapshotOfHandle(handle);
  win.closeHandle(handle);
  return snapshot;
}

bool IsRegularFile(const File& file) { return IsPlainFile(HandleOf(file.fd())); }

bool OwnedByThisUser(const File& file) { return OwnedByTrustedAccount(HandleOf(file.fd())); }

// Windows keeps its settings and state in no file system of files.
bool IsPseudoFile(const File& /*file*/) { return false; }

std::error_code RemoveName(int dirFd, const char* name, const FileId& id) {
  // Removed through a handle, which is checked to be the file's: the name
  // may lead elsewhere between a look and the removal.
  const HANDLE handle = OpenAsItself(dirFd, name, DELETE | FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::error_code() : WinError(error);
  }
  const File target(AdoptHandle(handle));
  if (IdOf(target) != id) return {};
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!win.setFileInformation(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return LastSystemError();
  }
  return {};
}

std::error_code OpenScratch(int dirFd, const char* name, bool lock, File& file, bool& created) {
  // The lock is the share mode: nobody else may open the file while the run
  // holds it. Deleting stays allowed, so that the clean-up can remove the
  // file while it is still open. A link or junction is opened as itself and
  // then refused. A new file is for this user alone from the start.
  const DWORD share = lock ? FILE_SHARE_DELETE : kShareAll;
  PrivateSecurity security;
  const HANDLE handle = win.createFile(
      PathAt(dirFd, name).c_str(), GENERIC_READ | GENERIC_WRITE, share, security.attributes(),
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Held by another run, whose share mode shuts this one out: a sharing
  // violation, whose condition is that of a lock refused.
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  created = GetLastError() != ERROR_ALREADY_EXISTS;
  file = File(AdoptHandle(handle));
  return file.is_open() ? std::error_code() : WinError(ERROR_TOO_MANY_OPEN_FILES);
}

bool DirectoryShared(int dirFd) {
  const HANDLE handle = OpenDirectoryAgain(dirFd, READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const bool shared = IsSharedDirectory(handle);
  win.closeHandle(handle);
  return shared;
}

// Windows has no sticky bit. Where others may only add names, they still
// rename a file whose own rules let them, and a file they put there brings
// such rules along: every shared directory counts.
bool OthersMayRenameIn(int dirFd) { return DirectoryShared(dirFd); }

std::string FullPathOf(int dirFd) {
  // The name Windows gives the directory itself, as for the list's own, so
  // that the two compare alike.
  const HANDLE handle = OpenDirectoryAgain(dirFd, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const std::wstring path = FinalPathOf(handle);
  win.closeHandle(handle);
  return path.empty() ? std::string() : WideToUtf8(DisplayPath(path));
}

std::error_code CreateHiddenScratch(int dirFd, std::string_view prefix, File& file,
                                    std::string& madeName) {
  // No unnamed files on Windows: a name nobody can guess, made only as a new
  // file for this user alone, shared with nobody and gone when the run lets
  // go of it, however the run ends.
  madeName.clear();
  std::random_device random;
  constexpr int kAttempts = 100;
  PrivateSecurity security;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
    std::string name(prefix);
    name += suffix;
    const HANDLE handle = win.createFile(
        PathAt(dirFd, name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
        security.attributes(), CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = File(AdoptHandle(handle));
      if (!file.is_open()) return WinError(ERROR_TOO_MANY_OPEN_FILES);
      madeName = std::move(name);
      return {};
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return LastSystemError();
  }
  return WinError(ERROR_FILE_EXISTS);
}

std::string OwnerNameOf(const File& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (win.getSecurityInfo(HandleOf(file.fd()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                          nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "?";
  }
  std::string account = AccountName(owner);
  LocalFree(descriptor);
  return account;
}

// The share mode took the lock as the file was opened.
std::error_code LockScratch(const File& /*file*/) { return {}; }

std::error_code MakePrivate(const File& file) {
  // Through a second handle of the same file, which may change its rules.
  const HANDLE handle = win.reOpenFile(HandleOf(file.fd()), WRITE_DAC | READ_CONTROL, kShareAll, 0);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  PrivateSecurity security;
  const std::error_code error = security.ApplyTo(handle);
  win.closeHandle(handle);
  return error;
}

// The walk opens the very file it judged; a link is refused all the same.
bool ReadyLog(const File& file) { return !IsLink(HandleOf(file.fd())); }

long ThisProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool EmptyIfRegular(File& file) {
  const HANDLE handle = HandleOf(file.fd());
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (!IsDiskFile(handle)) return true;
  // A file that is empty already needs no change; wine cannot shorten a
  // standard handle that a shell opened, though the shell emptied it.
  LARGE_INTEGER size{};
  if (win.getFileSizeEx(handle, &size) && size.QuadPart == 0) return true;
  LARGE_INTEGER start{};
  return win.setFilePointerEx(handle, start, nullptr, FILE_BEGIN) && win.setEndOfFile(handle);
}

}  // namespace vukro
