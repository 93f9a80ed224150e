#include "platform/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/io_error.h"
#include "platform/signals.h"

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

}  // namespace

std::string ResolveLinks(int dirFd, const std::string& name, Here where) {
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::fstatat(dirFd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) ThrowErrno(errno, where);
    if (!S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlinkat(dirFd, path.c_str(), target.data(), target.size());
    if (length < 0) ThrowErrno(errno, where);
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = (next.starts_with('/') || path.find('/') == std::string::npos)
               ? next
               : DirectoryOf(path) + "/" + next;
  }
  ThrowErrno(ELOOP, where);
}

FileReplacement::FileReplacement(int dirFd, const std::string& name, Here where) {
  const std::string path = ResolveLinks(dirFd, name, where);
  // A file the user may not write is refused before anything is created.
  if (::faccessat(dirFd, path.c_str(), W_OK, AT_EACCESS) != 0) ThrowErrno(errno, where);
  struct stat info {};
  if (::fstatat(dirFd, path.c_str(), &info, 0) != 0) ThrowErrno(errno, where);
  mode_ = info.st_mode & 07777;
  owner_ = info.st_uid;
  group_ = info.st_gid;

  directory_ =
      PosixFile(::openat(dirFd, DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.is_open()) ThrowErrno(errno, where);
  target_ = BaseOf(path);

  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ =
        "." + target_ + ".vukro-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::openat(directory_.fd(), temporary_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file_ = PosixFile(fd);
      SetBreakLeftover(directory_.fd(), temporary_.c_str());
      return;
    }
    if (errno != EEXIST) ThrowErrno(errno, where);
  }
  ThrowErrno(EEXIST, where);
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (committed_ || temporary_.empty() || !directory_.is_open()) return;
  file_.CloseQuietly();
  ::unlinkat(directory_.fd(), temporary_.c_str(), 0);
}

void FileReplacement::Commit(Here where) {
  file_.Sync(where);
  if (::fchmod(file_.fd(), mode_) != 0) ThrowErrno(errno, where);
  // Only root may give a file away; anyone else keeps the owner they have,
  // which is the old owner in every case a user can write the list at all.
  if (::fchown(file_.fd(), owner_, group_) != 0 && errno != EPERM) ThrowErrno(errno, where);
  file_.Close(where);
  if (::renameat(directory_.fd(), temporary_.c_str(), directory_.fd(), target_.c_str()) != 0) {
    ThrowErrno(errno, where);
  }
  ForgetBreakLeftover();
  committed_ = true;
  ::fsync(directory_.fd());
}

}  // namespace vukro
