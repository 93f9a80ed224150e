#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/posix/path_walk.h"
#include "platform/posix/system_calls.h"

namespace vukro {
namespace {

// Kernel file systems whose files are the system's settings and state.
constexpr std::array<unsigned long, 16> kPseudoFileSystems = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,      DEBUGFS_MAGIC,
    TRACEFS_MAGIC,       SECURITYFS_MAGIC, 0x62656570 /*configfs*/,
    EFIVARFS_MAGIC,      BPF_FS_MAGIC,     CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, BINFMTFS_MAGIC,   PSTOREFS_MAGIC,
    SELINUX_MAGIC,       SMACK_MAGIC,      0x65735543 /*fusectl*/,
    NSFS_MAGIC,
};

/// Drops O_NONBLOCK again after an open that must not hang.
bool MakeBlocking(int fd) {
  const int flags = sys.fcntlInt(fd, F_GETFL, 0);
  return flags >= 0 && sys.fcntlInt(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

/// A file the run may write its records to: nobody else's, and reachable by
/// no other name that would receive them.
bool IsOwnPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == sys.geteuid() && info.st_nlink == 1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

static_assert(kWorkingDirectory == AT_FDCWD);

File DuplicateDescriptor(int fd) {
  // Above the standard descriptors, which a closed one must not be taken for.
  return File(sys.fcntlInt(fd, F_DUPFD_CLOEXEC, 3));
}

std::optional<FileId> IdOf(const File& file) {
  struct stat info {};
  if (!file.is_open() || sys.fstat(file.fd(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool IsPseudoFile(const File& file) {
  struct statfs info {};
  if (sys.fstatfs(file.fd(), &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), type) !=
         kPseudoFileSystems.end();
}

ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock) {
  ScratchOpening result;
  const auto fail = [&](int error, bool created) {
    // A file this run made but cannot use is nobody's: it goes again.
    if (created) (void)RemoveIfStillLeadsTo(dirFd, name, result.file);
    result.file = File();
    result.error = error;
    return std::move(result);
  };
  bool created = true;
  result.file =
      File(sys.openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!result.file.is_open()) {
    if (errno != EEXIST) return fail(errno, false);
    created = false;
    // Somebody's file is there already: look before opening, so that no
    // device or FIFO is ever opened, and check again on what was opened.
    struct stat seen {};
    if (sys.fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnPrivateFile(seen)) {
      return fail(EACCES, false);
    }
    result.file = File(sys.openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (!result.file.is_open()) return fail(errno, false);
    struct stat info {};
    if (sys.fstat(result.file.fd(), &info) != 0 || !IsOwnPrivateFile(info) ||
        !SameFile(info, seen) || !MakeBlocking(result.file.fd())) {
      return fail(EACCES, false);
    }
  }
  struct stat info {};
  if (sys.fstat(result.file.fd(), &info) != 0) return fail(errno, created);
  if (lock) {
    if (sys.flock(result.file.fd(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      // Held by another run, which took our new file meanwhile: it is theirs.
      return fail(error, created && error != EWOULDBLOCK);
    }
    // The name may have been removed and made anew by a run that finished
    // meanwhile: the lock only counts if it is on the file the name reaches.
    struct stat now {};
    if (sys.fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, info)) {
      return fail(EWOULDBLOCK, false);
    }
  }
  // A file an earlier run left may still be readable by others.
  if ((info.st_mode & 07777) != 0600 && sys.fchmod(result.file.fd(), 0600) != 0) {
    return fail(errno, created);
  }
  return result;
}

int RemoveIfStillLeadsTo(int dirFd, const char* name, const File& file) {
  struct stat mine {};
  struct stat now {};
  if (!file.is_open() || sys.fstat(file.fd(), &mine) != 0) return 0;
  if (sys.fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, mine)) return 0;
  if (sys.unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

LogOpening OpenLog(int dirFd, const std::string& name) {
  LogOpening opening;
  PathWalk walk = WalkPath(dirFd, name, {.access = O_WRONLY, .create = true});
  if (walk.foreignLink) return {File(), LogRefusal::kForeignLink};
  if (!walk.file.is_open()) return {File(), LogRefusal::kUnopenable};
  struct stat info {};
  if (sys.fstat(walk.file.fd(), &info) != 0) return {File(), LogRefusal::kUnopenable};
  // Where others may plant names, only a plain file with this one name:
  // never a device, a FIFO or a second name of somebody's file.
  if (!walk.created && (walk.directoryShared || walk.throughSharedLink) &&
      (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
    return {File(), LogRefusal::kUnopenable};
  }
  if (IsPseudoFile(walk.file)) return {File(), LogRefusal::kPseudoFile};
  if (!MakeBlocking(walk.file.fd())) return {File(), LogRefusal::kUnopenable};
  opening.file = std::move(walk.file);
  return opening;
}

bool EmptyIfRegular(File& file) {
  struct stat info {};
  if (sys.fstat(file.fd(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  return sys.ftruncate(file.fd(), 0) == 0 && ::lseek(file.fd(), 0, SEEK_SET) == 0;
}

}  // namespace vukro
