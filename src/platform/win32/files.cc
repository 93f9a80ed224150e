#include "platform/files.h"

#include "platform/win32/paths.h"

namespace vukro {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

/// True for a plain file on disk: no directory, link, junction or device.
bool IsPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return IsDiskFile(handle) && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

PosixFile Adopt(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return PosixFile();
  return PosixFile(AdoptHandle(handle));
}

}  // namespace

std::optional<FileId> IdOf(const PosixFile& file) {
  if (!file.is_open()) return std::nullopt;
  return IdOfHandle(HandleOf(file.fd()));
}

std::optional<FileId> IdOfPath(int dirFd, const std::string& name) {
  if (name.empty()) return std::nullopt;
  const HANDLE handle = CreateFileW(PathAt(dirFd, name).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = IdOfHandle(handle);
  CloseHandle(handle);
  return id;
}

PosixFile OpenRegularForReading(int dirFd, const std::string& name) {
  // Others may read the list meanwhile, but not change it under the run.
  const HANDLE handle = CreateFileW(PathAt(dirFd, name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  PosixFile file = Adopt(handle);
  if (file.is_open() && !IsPlainFile(HandleOf(file.fd()))) return PosixFile();
  return file;
}

PosixFile OpenScratchFile(int dirFd, const char* name, bool lock) {
  // The lock is the share mode: nobody else may open the file while the run
  // holds it. Deleting stays allowed, so that the clean-up and a break can
  // remove the file while it is still open. A link or junction is opened as
  // itself and then refused.
  const DWORD share = lock ? FILE_SHARE_DELETE : kShareAll;
  const HANDLE handle =
      CreateFileW(PathAt(dirFd, name).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  PosixFile file = Adopt(handle);
  if (file.is_open() && !IsPlainFile(HandleOf(file.fd()))) return PosixFile();
  return file;
}

PosixFile OpenForWriting(int dirFd, const std::string& name) {
  const HANDLE handle = CreateFileW(PathAt(dirFd, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Adopt(handle);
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
