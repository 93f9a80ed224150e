#include "platform/files.h"

#include "platform/win32/paths.h"
#include "platform/win32/win_error.h"

namespace vukro {

std::optional<FileId> IdOf(const PosixFile& file) {
  if (!file.is_open()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(HandleOf(file.fd()), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock) {
  // The lock is the share mode: nobody else may open the file while the run
  // holds it. Deleting stays allowed, so that the clean-up can remove the
  // file while it is still open. A link or junction is opened as itself and
  // then refused.
  const DWORD share = lock ? FILE_SHARE_DELETE : kShareAll;
  const HANDLE handle =
      CreateFileW(PathAt(dirFd, name).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The share mode is the lock: another run holds the file.
    if (lock && error == ERROR_SHARING_VIOLATION) return {PosixFile(), EWOULDBLOCK};
    return {PosixFile(), ErrnoFromWinError(error)};
  }
  PosixFile file(AdoptHandle(handle));
  if (!file.is_open()) return {PosixFile(), EMFILE};
  if (!IsPlainFile(HandleOf(file.fd()))) return {PosixFile(), EACCES};
  return {std::move(file), 0};
}

PosixFile OpenForWriting(int dirFd, const std::string& name) {
  const HANDLE handle = CreateFileW(PathAt(dirFd, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PosixFile();
  return PosixFile(AdoptHandle(handle));
}

bool EmptyIfRegular(PosixFile& file) {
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
