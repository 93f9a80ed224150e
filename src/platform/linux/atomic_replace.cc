// How the new list talks to a Linux system: an unnamed new file where the
// file system has them, linked to a name when it needs one; the list's
// owner, mode, extended attributes, inode flags and project carried over;
// renameat; and a write lease on the list while it is copied over in place.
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
#include "platform/linux/files.h"
#include "platform/linux/system_calls.h"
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

/// The names of the extended attributes of `fd`; none where the file
/// system keeps none. The system's error when they cannot be listed.
std::vector<std::string> AttributeNames(int fd, std::error_code& error) {
  std::vector<std::string> names;
  ssize_t size = sys.flistxattr(fd, nullptr, 0);
  if (size < 0) {
    if (errno != ENOTSUP) error = LastSystemError();
    return names;
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  size = sys.flistxattr(fd, buffer.data(), buffer.size());
  if (size < 0) {
    error = LastSystemError();
    return names;
  }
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
/// be carried over, or with `error` when they cannot even be listed.
bool CarryAttributes(int from, int to, std::error_code& error) {
  const std::vector<std::string> wanted = AttributeNames(from, error);
  if (error) return false;
  const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
  const std::vector<std::string> present = AttributeNames(to, error);
  if (error) return false;
  for (const std::string& name : present) {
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

std::error_code SyncDirectory(int dirFd) {
  File directory(sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory.is_open()) return LastSystemError();
  // Some file systems cannot sync a directory; their names are as safe as
  // they get.
  if (sys.fsync(directory.fd()) != 0 && errno != EINVAL && errno != EROFS) {
    return LastSystemError();
  }
  return {};
}

bool HoldOffWriters(const File& list) {
  // A write lease makes every other opening of the list wait until it ends;
  // the kernel tells of such an opening by SIGIO, which must not end the
  // run. It is granted only where no other process holds the list open.
  ::signal(SIGIO, SIG_IGN);
  return sys.fcntlInt(list.fd(), F_SETLEASE, F_WRLCK) == 0;
}

void LetWritersIn(const File& list) { (void)sys.fcntlInt(list.fd(), F_SETLEASE, F_UNLCK); }

ReplaceFacts FactsAtStart(const ListPlace& place) {
  ReplaceFacts facts;
  const int dir = place.directory.fd();
  struct stat list {};
  struct stat where {};
  if (sys.fstat(place.file.fd(), &list) != 0 || sys.fstat(dir, &where) != 0) {
    facts.directoryWritable = false;
    return facts;
  }
  facts.directoryWritable = sys.faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
  File readable(sys.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  facts.directoryAppendOnly =
      readable.is_open() && (InodeFlags(readable.fd()) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  facts.directorySticky = (where.st_mode & S_ISVTX) != 0;
  const uid_t me = sys.geteuid();
  facts.mayReplaceInSticky = me == 0 || list.st_uid == me || where.st_uid == me;
  const auto listMount = MountOf(place.file.fd());
  const auto dirMount = MountOf(dir);
  facts.listOnOwnMount = listMount && dirMount && *listMount != *dirMount;
  return facts;
}

bool CreateUnnamedFile(int dirFd, File& file, std::error_code& error) {
  const int fd = sys.openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) error = LastSystemError();
    return false;
  }
  file = File(fd);
  // Held from the start, so that the name it gets at the end is never
  // taken for a dead run's leftover.
  if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = LastSystemError();
    return false;
  }
  return true;
}

std::error_code CreateNamedFile(int dirFd, const std::string& name, File& file) {
  file = File(
      sys.openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.is_open()) return LastSystemError();
  // Locked at once; a file that another run locked first, taking it for a
  // leftover, is not this run's: its name counts as taken.
  if (sys.flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
    file = File();
    return SystemError(EEXIST);
  }
  return {};
}

std::error_code RenameNewFile(File& file, int dirFd, const std::string& from,
                              const std::string& to) {
  if (from.empty()) return LinkUnnamed(file.fd(), dirFd, to);
  if (sys.linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return LastSystemError();
  (void)sys.unlinkat(dirFd, from.c_str(), 0);
  return {};
}

std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept) {
  struct stat listInfo {};
  if (sys.fstat(list.fd(), &listInfo) != 0) return LastSystemError();
  const int fd = fresh.fd();
  // Only root may give a file away; anyone else may still set a group he
  // is a member of, which is enough where he owns the list.
  if (sys.fchown(fd, listInfo.st_uid, listInfo.st_gid) != 0) {
    if (errno != EPERM) return LastSystemError();
    if (sys.fchown(fd, static_cast<uid_t>(-1), listInfo.st_gid) != 0 && errno != EPERM) {
      return LastSystemError();
    }
  }
  // After the owner, whose change clears the set-id bits.
  if (sys.fchmod(fd, listInfo.st_mode & 07777) != 0) return LastSystemError();
  struct stat made {};
  if (sys.fstat(fd, &made) != 0) return LastSystemError();
  kept.ownerAndGroup = made.st_uid == listInfo.st_uid && made.st_gid == listInfo.st_gid &&
                       (made.st_mode & 07777) == (listInfo.st_mode & 07777);
  std::error_code error;
  kept.attributes = kept.ownerAndGroup && CarryAttributes(list.fd(), fd, error) &&
                    CarryInodeFlagsAndProject(list.fd(), fd);
  return error;
}

ReplaceResult ReplaceListWith(const ListPlace& place, int dirFd, const std::string& name,
                              File& /*fresh*/) {
  // A rename is done whole or not at all.
  if (sys.renameat(dirFd, name.c_str(), place.directory.fd(), place.name.c_str()) == 0) return {};
  const int error = errno;
  if (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES) {
    return {ReplaceEnd::kRefused, SystemError(error)};
  }
  return {ReplaceEnd::kFailed, SystemError(error)};
}

File OpenNewFileAgain(int dirFd, const std::string& name) {
  return OpenRegularAsLooked(dirFd, name.c_str(), O_RDWR);
}

std::error_code MoveToListsName(int dirFd, const std::string& name, const ListPlace& place) {
  if (sys.renameat(dirFd, name.c_str(), place.directory.fd(), place.name.c_str()) != 0) {
    return LastSystemError();
  }
  return SyncDirectory(place.directory.fd());
}

}  // namespace vukro
