#include "platform/list_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vukro {
namespace {

constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Follows the symbolic links of `name` (relative to `dirFd`) to the path of
/// the file they end at; a name that is no link comes back unchanged.
std::optional<std::string> ResolveLinks(int dirFd, const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::fstatat(dirFd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlinkat(dirFd, path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = (next.starts_with('/') || path.find('/') == std::string::npos)
               ? next
               : DirectoryOf(path) + "/" + next;
  }
  return std::nullopt;
}

bool SameContentState(const FileSnapshot& a, const struct stat& b) {
  return a.id.device == b.st_dev && a.id.inode == b.st_ino && a.size == b.st_size &&
         a.mtime.tv_sec == b.st_mtim.tv_sec && a.mtime.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::optional<FileSnapshot> SnapshotOf(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  return FileSnapshot{FileId{info.st_dev, info.st_ino}, info.st_size, info.st_mtim};
}

PosixFile OpenList(int dirFd, const std::string& name, ListPlace& place) {
  const std::optional<std::string> path = ResolveLinks(dirFd, name);
  if (!path) return PosixFile();
  const std::string directoryPath = DirectoryOf(*path);
  PosixFile directory(::openat(dirFd, directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A directory that may be searched but not listed still serves for names.
  if (!directory.is_open()) {
    directory = PosixFile(::openat(dirFd, directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directory.is_open()) return PosixFile();
  const std::string base = BaseOf(*path);
  // The last link was followed above; a link that appears meanwhile is
  // refused rather than followed a second time.
  PosixFile file(
      ::openat(directory.fd(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return PosixFile();
  }
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return PosixFile();
  PosixFile handle(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 3));
  if (!handle.is_open()) return PosixFile();

  place.directory = std::move(directory);
  place.name = base;
  place.directoryPath = directoryPath;
  place.handle = std::move(handle);
  place.asRead = FileSnapshot{FileId{info.st_dev, info.st_ino}, info.st_size, info.st_mtim};
  return file;
}

bool StillAsRead(const ListPlace& place) {
  struct stat now {};
  if (::fstatat(place.directory.fd(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return SameContentState(place.asRead, now);
}

}  // namespace vukro
