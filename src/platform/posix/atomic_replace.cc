// How the new list talks to a POSIX system: an unnamed new file where the
// file system has them, linked to a name when it needs one; the list's
// owner, mode, extended attributes, inode flags and project carried over;
// renameat; and a write lease on the list while it is copied over in place.
#include "platform/atomic_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/posix/files.h"
#include "platform/posix/system_calls.h"
#include "platform/signals.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// The inode flags a file keeps in a rename only if the new file gets them:
// s u c S d A m C j, as lsattr names them.
constexpr int kCarriedInodeFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                                   FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL |
                                   FS_JOURNAL_DATA_FL;

/// The inode flags of an open file; 0 where the file system keeps none.
int InodeFlags(int fd) {
  int flags = 0;
  if (sys.ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

/// The project a file is counted to for quotas; 0 where there is none.
std::uint32_t ProjectOf(int fd) {
  struct fsxattr attributes {};
  if (sys.ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return 0;
  return attributes.fsx_projid;
}

/// The mount a descriptor's file belongs to, where the system tells.
std::optional<std::uint64_t> MountOf(int fd) {
  struct statx info {};
  if (sys.statxOfFile(fd, STATX_MNT_ID, &info) == 0 && (info.stx_mask & STATX_MNT_ID) != 0) {
    return info.stx_mnt_id;
  }
  return std::nullopt;
}

std::vector<std::string> AttributeNames(int fd) {
  std::vector<std::string> names;
  ssize_t size = sys.flistxattr(fd, nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP) return names;
    ThrowSystemError(LastSystemError());
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  size = sys.flistxattr(fd, buffer.data(), buffer.size());
  if (size < 0) ThrowSystemError(LastSystemError());
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    names.emplace_back(buffer.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

std::optional<std::vector<char>> AttributeValue(int fd, const std::string& name) {
  const ssize_t size = sys.fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t got = sys.fgetxattr(fd, name.c_str(), value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

/// Gives `to` the extended attributes (POSIX ACLs among them) of `from`,
/// exactly: those it got from its directory go first. False when one cannot
/// be carried over.
bool CarryAttributes(int from, int to) {
  const std::vector<std::string> wanted = AttributeNames(from);
  const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
  for (const std::string& name : AttributeNames(to)) {
    if (!wantedSet.contains(name) && sys.fremovexattr(to, name.c_str()) != 0) return false;
  }
  for (const std::string& name : wanted) {
    const auto value = AttributeValue(from, name);
    if (!value) return false;
    if (AttributeValue(to, name) == value) continue;
    if (sys.fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

/// Gives `to` the carried inode flags and the project of `from`, and reads
/// them back. False when the file system refuses or changes them.
bool CarryInodeFlagsAndProject(int from, int to) {
  const int wanted = InodeFlags(from) & kCarriedInodeFlags;
  int flags = InodeFlags(to);
  if ((flags & kCarriedInodeFlags) != wanted) {
    flags = (flags & ~kCarriedInodeFlags) | wanted;
    if (sys.ioctl(to, FS_IOC_SETFLAGS, &flags) != 0) return false;
    if ((InodeFlags(to) & kCarriedInodeFlags) != wanted) return false;
  }
  const std::uint32_t project = ProjectOf(from);
  if (ProjectOf(to) != project) {
    struct fsxattr attributes {};
    if (sys.ioctl(to, FS_IOC_FSGETXATTR, &attributes) != 0) return false;
    attributes.fsx_projid = project;
    if (sys.ioctl(to, FS_IOC_FSSETXATTR, &attributes) != 0) return false;
    if (ProjectOf(to) != project) return false;
  }
  return true;
}

/// Links the open unnamed file `fd` into `dirFd` as `name`; the error, or
/// none.
std::error_code LinkUnnamed(int fd, int dirFd, const std::string& name) {
  if (sys.linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return {};
  // Without the privilege for the direct form, through the process's view
  // of its own descriptors.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (sys.linkat(AT_FDCWD, path, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  return LastSystemError();
}

}  // namespace

std::vector<std::string> NamesIn(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  const int listing = sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing < 0) return names;
  DIR* dir = sys.fdopendir(listing);
  if (dir == nullptr) {
    sys.close(listing);
    return names;
  }
  while (const dirent* entry = sys.readdir(dir)) {
    if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
  }
  sys.closedir(dir);
  return names;
}

File OpenToLook(int dirFd, const std::string& name, bool /*forRemoval*/) {
  return OpenRegularAsLooked(dirFd, name.c_str(), O_RDONLY);
}

// A living run holds its files locked.
bool HeldByNoRun(const File& file) { return sys.flock(file.fd(), LOCK_EX | LOCK_NB) == 0; }

// Nothing keeps a file from being opened here: a run's lock is tested once
// it is open.
bool HeldOpenElsewhere(std::error_code /*error*/) { return false; }

std::error_code RemoveHeldFile(int dirFd, const std::string& name, const File& file) {
  return RemoveIfStillLeadsTo(dirFd, name.c_str(), file);
}

void SyncDirectory(int dirFd) {
  File directory(sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory.is_open()) ThrowSystemError(LastSystemError());
  // Some file systems cannot sync a directory; their names are as safe as
  // they get.
  if (sys.fsync(directory.fd()) != 0 && errno != EINVAL && errno != EROFS) {
    ThrowSystemError(LastSystemError());
  }
}

bool HoldOffWriters(const File& list) {
  // A write lease makes every other opening of the list wait until it ends;
  // the kernel tells of such an opening by SIGIO, which must not end the
  // run. It is granted only where no other process holds the list open.
  ::signal(SIGIO, SIG_IGN);
  return sys.fcntlInt(list.fd(), F_SETLEASE, F_WRLCK) == 0;
}

void LetWritersIn(const File& list) { (void)sys.fcntlInt(list.fd(), F_SETLEASE, F_UNLCK); }

void FileReplacement::LearnFactsAtStart() {
  const int dir = place_.directory.fd();
  struct stat list {};
  struct stat where {};
  if (sys.fstat(place_.file.fd(), &list) != 0 || sys.fstat(dir, &where) != 0) {
    facts_.directoryWritable = false;
    return;
  }
  facts_.directoryWritable = sys.faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
  File readable(sys.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  facts_.directoryAppendOnly =
      readable.is_open() && (InodeFlags(readable.fd()) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  facts_.directorySticky = (where.st_mode & S_ISVTX) != 0;
  const uid_t me = sys.geteuid();
  facts_.mayReplaceInSticky = me == 0 || list.st_uid == me || where.st_uid == me;
  const auto listMount = MountOf(place_.file.fd());
  const auto dirMount = MountOf(dir);
  facts_.listOnOwnMount = listMount && dirMount && *listMount != *dirMount;
}

bool FileReplacement::CreateUnnamedFile() {
  const int fd = sys.openat(newDirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      ThrowSystemError(LastSystemError());
    }
    return false;
  }
  file_ = File(fd);
  // Held from the start, so that the name it gets at the end is never
  // taken for a dead run's leftover.
  if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) ThrowSystemError(LastSystemError());
  return true;
}

std::error_code FileReplacement::CreateNamedFile(const std::string& name) {
  file_ = File(sys.openat(newDirFd_, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file_.is_open()) return LastSystemError();
  // Locked at once; a file that another run locked first, taking it for a
  // leftover, is not this run's: its name counts as taken.
  if (sys.flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) {
    file_ = File();
    return SystemError(EEXIST);
  }
  return {};
}

std::error_code FileReplacement::RenameNewFile(const std::string& from, const std::string& to) {
  if (from.empty()) return LinkUnnamed(file_.fd(), newDirFd_, to);
  if (sys.linkat(newDirFd_, from.c_str(), newDirFd_, to.c_str(), 0) != 0) {
    return LastSystemError();
  }
  (void)sys.unlinkat(newDirFd_, from.c_str(), 0);
  return {};
}

void FileReplacement::CarryMetadata() {
  struct stat list {};
  if (sys.fstat(place_.file.fd(), &list) != 0) ThrowSystemError(LastSystemError());
  const int fd = file_.fd();
  // Only root may give a file away; anyone else may still set a group he
  // is a member of, which is enough where he owns the list.
  if (sys.fchown(fd, list.st_uid, list.st_gid) != 0) {
    if (errno != EPERM) ThrowSystemError(LastSystemError());
    if (sys.fchown(fd, static_cast<uid_t>(-1), list.st_gid) != 0 && errno != EPERM) {
      ThrowSystemError(LastSystemError());
    }
  }
  // After the owner, whose change clears the set-id bits.
  if (sys.fchmod(fd, list.st_mode & 07777) != 0) ThrowSystemError(LastSystemError());
  struct stat made {};
  if (sys.fstat(fd, &made) != 0) ThrowSystemError(LastSystemError());
  facts_.ownerAndGroupKept = made.st_uid == list.st_uid && made.st_gid == list.st_gid &&
                             (made.st_mode & 07777) == (list.st_mode & 07777);
  facts_.attributesKept = facts_.ownerAndGroupKept && CarryAttributes(place_.file.fd(), fd) &&
                          CarryInodeFlagsAndProject(place_.file.fd(), fd);
}

bool FileReplacement::RenameIntoPlace() {
  const int dir = place_.directory.fd();
  if (sys.renameat(dir, newName_.c_str(), dir, place_.name.c_str()) != 0) {
    const int error = errno;
    if (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES) return false;
    ThrowSystemError(SystemError(error));
  }
  ForgetBreakLeftover();
  newName_.clear();
  // The new name on the disk too; the list is replaced whether or not the
  // directory can be synced, so a failure here is no failure of the run.
  File directory(sys.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (directory.is_open()) (void)sys.fsync(directory.fd());
  return true;
}

}  // namespace vukro
