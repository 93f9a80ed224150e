/*
 * Answers questions about files and opens, locks, empties and removes them through the `sys`
 * table. Questions about an open file mostly go through StatusOf, so a closed file and one that
 * fstat refuses both end as nothing or false. Taking over a scratch file that exists already is a
 * chain: look at the name, open it without blocking, compare the identities, then make the
 * descriptor blocking again.
 */
#include "platform/posix/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/files_system.h"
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

/// The status of an open file; nothing when it cannot be asked.
std::optional<struct stat> StatusOf(const File& file) {
  struct stat info {};
  if (!file.is_open() || sys.fstat(file.fd(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

// Lets kWorkingDirectory go straight into the `dirFd` of the *at calls without being translated.
static_assert(kWorkingDirectory == AT_FDCWD);

const int kNameExists = EEXIST;
const std::string_view kDirectorySeparators = "/";

// Inode numbers repeat from one device to the next, so only the pair tells files apart.
FileId FileIdOf(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }

FileSnapshot SnapshotFrom(const struct stat& info) {
  return FileSnapshot{FileIdOf(info), info.st_size, info.st_mtim, info.st_ctim, info.st_nlink};
}

bool MakeBlocking(int fd) {
  const int flags = sys.fcntlInt(fd, F_GETFL, 0);
  // F_SETFL replaces all the status flags at once, so the current ones are read first and only one
  // bit is dropped: on x86, 04002 (O_RDWR with O_NONBLOCK) becomes 2.
  return flags >= 0 && sys.fcntlInt(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

File OpenRegularAsLooked(int dirFd, const char* name, int access) {
  struct stat seen {};
  File file;
  if (sys.fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen.st_mode)) {
    // The name may have been replaced since the look: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from hanging the opening.
    file = File(sys.openat(dirFd, name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (!file.is_open()) return file;
    // An IdOf that found nothing equals no identity, so a failed fstat counts as a different file.
    if (IdOf(file) == FileIdOf(seen)) return file;
    file.CloseQuietly();
  }
  // Set after the closing, which could change errno itself.
  errno = EACCES;
  return file;
}

File DuplicateDescriptor(int fd) {
  // Above the standard descriptors, which a closed one must not be taken for.
  return File(sys.fcntlInt(fd, F_DUPFD_CLOEXEC, 3));
}

std::optional<FileId> IdOf(const File& file) {
  const auto info = StatusOf(file);
  if (!info) return std::nullopt;
  return FileIdOf(*info);
}

std::optional<FileSnapshot> SnapshotOf(const File& file) {
  const auto info = StatusOf(file);
  if (!info) return std::nullopt;
  return SnapshotFrom(*info);
}

std::optional<FileSnapshot> SnapshotOfName(int dirFd, const std::string& name) {
  struct stat info {};
  // A symbolic link is described itself, not the file it leads to.
  if (sys.fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return SnapshotFrom(info);
}

bool IsRegularFile(const File& file) {
  const auto info = StatusOf(file);
  return info && S_ISREG(info->st_mode);
}

bool OwnedByThisUser(const File& file) {
  const auto info = StatusOf(file);
  return info && info->st_uid == sys.geteuid();
}

bool IsPseudoFile(const File& file) {
  struct statfs info {};
  if (sys.fstatfs(file.fd(), &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), type) !=
         kPseudoFileSystems.end();
}

int RemoveName(int dirFd, const char* name, const FileId& /*id*/) {
  // A name that is gone already is what the caller wanted, so ENOENT counts as success.
  if (sys.unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int OpenScratch(int dirFd, const char* name, bool /*lock*/, File& file, bool& created) {
  // O_EXCL makes this succeed only for a file that did not exist, which is what `created` reports.
  file = File(sys.openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  created = file.is_open();
  if (created) return 0;
  if (errno != EEXIST) return errno;
  // Somebody's file is there already: never a device or a FIFO.
  file = OpenRegularAsLooked(dirFd, name, O_RDWR);
  if (!file.is_open()) return errno;
  if (!MakeBlocking(file.fd())) {
    // A caller that gets an error must not be left with an open file as well.
    file = File();
    return EACCES;
  }
  return 0;
}

int LockScratch(const File& file) {
  // LOCK_NB gives EWOULDBLOCK at once when another holds the lock, instead of waiting for it.
  return sys.flock(file.fd(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

int MakePrivate(const File& file) {
  const auto info = StatusOf(file);
  if (!info) return errno;
  // The mask drops the file type and keeps the special bits: 0100644 gives 0644 and is changed,
  // 0100600 gives 0600 and needs no call.
  if ((info->st_mode & 07777) != 0600 && sys.fchmod(file.fd(), 0600) != 0) return errno;
  return 0;
}

bool ReadyLog(const File& file) { return MakeBlocking(file.fd()); }

int LastSystemError() { return errno; }

long ThisProcessId() { return static_cast<long>(::getpid()); }

bool EmptyIfRegular(File& file) {
  struct stat info {};
  if (sys.fstat(file.fd(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  // Truncating leaves the file offset where it was; without the seek the next write would start
  // there and leave a gap of zeros before it.
  return sys.ftruncate(file.fd(), 0) == 0 && ::lseek(file.fd(), 0, SEEK_SET) == 0;
}

}  // namespace vukro
