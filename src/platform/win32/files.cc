#include "platform/files.h"

#include <io.h>

#include <cerrno>

#include "platform/win32/path_walk.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

/// A file the run may write its records to: a plain file of a trusted
/// account, reachable by no other name that would receive them.
bool IsOwnPrivateFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return IsPlainFile(handle) && win.getFileInformation(handle, &info) && info.nNumberOfLinks == 1 &&
         OwnedByTrustedAccount(handle);
}

/// The file `name` in `dirFd` leads to, opened as itself with `access`;
/// closed when the name leads nowhere.
HANDLE OpenAsItself(int dirFd, const char* name, DWORD access) {
  return win.createFile(PathAt(dirFd, name).c_str(), access | SYNCHRONIZE, kShareAll, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
}

}  // namespace

static_assert(kWorkingDirectory == AT_FDCWD);

File DuplicateDescriptor(int fd) { return File(_dup(fd)); }

std::optional<FileId> IdOf(const File& file) {
  if (!file.is_open()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win.getFileInformation(HandleOf(file.fd()), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Windows keeps its settings and state in no file system of files.
bool IsPseudoFile(const File& /*file*/) { return false; }

ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock) {
  ScratchOpening result;
  // The lock is the share mode: nobody else may open the file while the run
  // holds it. Deleting stays allowed, so that the clean-up can remove the
  // file while it is still open. A link or junction is opened as itself and
  // then refused.
  const DWORD share = lock ? FILE_SHARE_DELETE : kShareAll;
  const HANDLE handle =
      win.createFile(PathAt(dirFd, name).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Held by another run, whose share mode shuts this one out.
    result.error = error == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : ErrnoFromWinError(error);
    return result;
  }
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  result.file = File(AdoptHandle(handle));
  if (!result.file.is_open()) {
    result.error = EMFILE;
    return result;
  }
  if (!created && !IsOwnPrivateFile(handle)) {
    result.file = File();
    result.error = EACCES;
  }
  return result;
}

int RemoveIfStillLeadsTo(int dirFd, const char* name, const File& file) {
  const auto mine = IdOf(file);
  if (!mine) return 0;
  // Looked at first without the right to delete, which another program's
  // share mode may refuse: a name that leads elsewhere is none of ours.
  const HANDLE look = OpenAsItself(dirFd, name, FILE_READ_ATTRIBUTES);
  if (look == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                          : static_cast<int>(error);
  }
  File seen(AdoptHandle(look));
  if (IdOf(seen) != mine) return 0;
  const HANDLE handle = OpenAsItself(dirFd, name, DELETE | FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
  }
  File target(AdoptHandle(handle));
  if (IdOf(target) != mine) return 0;
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!win.setFileInformation(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

LogOpening OpenLog(int dirFd, const std::string& name) {
  constexpr DWORD kLogShare = FILE_SHARE_READ;
  PathWalk walk =
      WalkPath(dirFd, name, {.access = GENERIC_WRITE, .share = kLogShare, .create = true});
  if (walk.foreignLink) return {File(), LogRefusal::kForeignLink};
  if (walk.device) {
    // NUL, CON and the like: no directory, nothing planted.
    const HANDLE device =
        win.createFile(walk.devicePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return {File(), LogRefusal::kUnopenable};
    return {File(AdoptHandle(device)), LogRefusal::kNone};
  }
  if (!walk.file.is_open()) return {File(), LogRefusal::kUnopenable};
  const HANDLE handle = HandleOf(walk.file.fd());
  // Where others may plant names, only a plain file with this one name:
  // never a device or a second name of somebody's file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!walk.created && (walk.directoryShared || walk.throughSharedLink) &&
      (!IsPlainFile(handle) || !win.getFileInformation(handle, &info) ||
       info.nNumberOfLinks != 1)) {
    return {File(), LogRefusal::kUnopenable};
  }
  // A link that appeared as the last name since it was looked at.
  if (IsLink(handle)) return {File(), LogRefusal::kUnopenable};
  return {std::move(walk.file), LogRefusal::kNone};
}

bool EmptyIfRegular(File& file) {
  const HANDLE handle = HandleOf(file.fd());
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (!IsDiskFile(handle)) return true;
  // A file that is empty already needs no change; wine cannot shorten a
  // standard handle that a shell opened, though the shell emptied it.
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) && size.QuadPart == 0) return true;
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace vukro
