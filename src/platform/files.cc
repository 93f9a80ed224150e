#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vukro {
namespace {

/// Drops O_NONBLOCK again after an open that must not hang.
bool MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::optional<FileId> IdOf(const PosixFile& file) {
  struct stat info {};
  if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> IdOfPath(int dirFd, const std::string& name) {
  struct stat info {};
  if (name.empty() || ::fstatat(dirFd, name.c_str(), &info, 0) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

PosixFile OpenRegularForReading(int dirFd, const std::string& name) {
  PosixFile file(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !MakeBlocking(file.fd())) {
    return PosixFile();
  }
  return file;
}

PosixFile OpenScratchFile(int dirFd, const char* name, bool lock) {
  PosixFile file(
      ::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat info {};
  if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !MakeBlocking(file.fd())) {
    return PosixFile();
  }
  if (lock) {
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) return PosixFile();
    // The name may have been removed and made anew by a run that finished
    // meanwhile: the lock only counts if it is on the file the name reaches.
    struct stat now {};
    if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
        now.st_ino != info.st_ino) {
      return PosixFile();
    }
  }
  return file;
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
