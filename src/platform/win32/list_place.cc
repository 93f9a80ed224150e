#include "platform/list_place.h"

#include <vector>

#include "platform/win32/paths.h"

namespace vukro {
namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The path of the file `name` reaches through links and junctions; a name
/// that is no link comes back unchanged.
std::optional<std::string> ResolveLinks(int dirFd, const std::string& name) {
  const std::wstring path = PathAt(dirFd, name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return name;
  // Opened through its links, the file tells the path it really has.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length < buffer.size()) break;
    buffer.resize(length + 1);
  }
  CloseHandle(handle);
  if (length == 0) return std::nullopt;
  return WideToUtf8(std::wstring_view(buffer.data(), length));
}

std::optional<FileSnapshot> SnapshotOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // FILETIME counts 100 ns steps.
  const auto ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
  FileSnapshot snapshot;
  snapshot.id = FileId{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  snapshot.size = static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  snapshot.mtime.tv_sec = static_cast<time_t>(ticks / 10'000'000);
  snapshot.mtime.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
  return snapshot;
}

}  // namespace

std::optional<FileSnapshot> SnapshotOf(int fd) {
  if (fd < 0) return std::nullopt;
  return SnapshotOfHandle(HandleOf(fd));
}

PosixFile OpenList(int dirFd, const std::string& name, ListPlace& place) {
  const std::optional<std::string> path = ResolveLinks(dirFd, name);
  if (!path) return PosixFile();
  const std::string directoryPath = DirectoryOf(*path);
  const HANDLE directoryHandle =
      CreateFileW(PathAt(dirFd, directoryPath).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                  kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directoryHandle == INVALID_HANDLE_VALUE) return PosixFile();
  PosixFile directory(AdoptHandle(directoryHandle));
  if (!directory.is_open()) return PosixFile();
  // Others may read the list meanwhile but not change it; it may be renamed
  // over, which is how the new list takes its place. A link that appeared
  // since the links were followed is opened as itself and refused.
  const HANDLE handle = CreateFileW(
      PathAt(dirFd, *path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PosixFile();
  PosixFile file(AdoptHandle(handle));
  if (!file.is_open() || !IsPlainFile(HandleOf(file.fd()))) return PosixFile();
  const auto snapshot = SnapshotOf(file.fd());
  if (!snapshot) return PosixFile();

  place.directory = std::move(directory);
  place.name = BaseOf(*path);
  place.directoryPath = directoryPath;
  // No second handle is kept: Windows replaces no file that is open, and
  // the attributes to keep are read again when the new list goes in.
  place.handle = PosixFile();
  place.asRead = *snapshot;
  return file;
}

bool StillAsRead(const ListPlace& place) {
  const HANDLE handle = CreateFileW(
      PathAt(place.directory.fd(), place.name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const auto now = SnapshotOfHandle(handle);
  CloseHandle(handle);
  const FileSnapshot& then = place.asRead;
  return now && now->id == then.id && now->size == then.size &&
         now->mtime.tv_sec == then.mtime.tv_sec && now->mtime.tv_nsec == then.mtime.tv_nsec;
}

}  // namespace vukro
