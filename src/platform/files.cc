#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vukro {
namespace {

/// Drops O_NONBLOCK again after an open that must not hang.
bool MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

/// A file the run may write its records to: nobody else's, and reachable by
/// no other name that would receive them.
bool IsOwnPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

}  // namespace

std::optional<FileId> IdOf(const PosixFile& file) {
  struct stat info {};
  if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock) {
  ScratchOpening result;
  PosixFile file(::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.is_open()) {
    if (errno != EEXIST) {
      result.error = errno;
      return result;
    }
    // Somebody's file is there already: look before opening, so that no
    // device or FIFO is ever opened, and check again on what was opened.
    struct stat seen {};
    if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnPrivateFile(seen)) {
      result.error = EACCES;
      return result;
    }
    file = PosixFile(::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !IsOwnPrivateFile(info) ||
        info.st_ino != seen.st_ino || info.st_dev != seen.st_dev || !MakeBlocking(file.fd())) {
      result.error = file.is_open() ? EACCES : errno;
      return result;
    }
  }
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    result.error = errno;
    return result;
  }
  if (lock) {
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
      result.error = errno;
      return result;
    }
    // The name may have been removed and made anew by a run that finished
    // meanwhile: the lock only counts if it is on the file the name reaches.
    struct stat now {};
    if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
        now.st_ino != info.st_ino) {
      result.error = EAGAIN;
      return result;
    }
  }
  // A file an earlier run left may still be readable by others.
  if ((info.st_mode & 07777) != 0600 && ::fchmod(file.fd(), 0600) != 0) {
    result.error = errno;
    return result;
  }
  result.file = std::move(file);
  return result;
}

PosixFile OpenForWriting(int dirFd, const std::string& name) {
  PosixFile file(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.is_open() || !MakeBlocking(file.fd())) return PosixFile();
  return file;
}

bool EmptyIfRegular(PosixFile& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  return ::ftruncate(file.fd(), 0) == 0 && ::lseek(file.fd(), 0, SEEK_SET) == 0;
}

}  // namespace vukro
