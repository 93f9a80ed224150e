#include "platform/atomic_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/new_file_names.h"
#include "platform/posix/system_calls.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace vukro {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr int kNameAttempts = 100;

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

/// What can be known about a rename before the passes.
ReplaceFacts FactsAtStart(const ListPlace& place) {
  ReplaceFacts facts;
  const int dir = place.directory.fd();
  struct stat list {};
  struct stat where {};
  if (sys.fstat(place.file.fd(), &list) != 0 || sys.fstat(dir, &where) != 0) {
    facts.directoryWritable = false;
    return facts;
  }
  facts.extraLinks = list.st_nlink != 1;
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

std::vector<std::string> AttributeNames(int fd, Here where) {
  std::vector<std::string> names;
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP) return names;
    ThrowErrno(errno, where);
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  size = ::flistxattr(fd, buffer.data(), buffer.size());
  if (size < 0) ThrowErrno(errno, where);
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    names.emplace_back(buffer.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

std::optional<std::vector<char>> AttributeValue(int fd, const std::string& name) {
  const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

/// Gives `to` the extended attributes (POSIX ACLs among them) of `from`,
/// exactly: those it got from its directory go first. False when one cannot
/// be carried over.
bool CarryAttributes(int from, int to, Here where) {
  const std::vector<std::string> wanted = AttributeNames(from, where);
  const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
  for (const std::string& name : AttributeNames(to, where)) {
    if (!wantedSet.contains(name) && ::fremovexattr(to, name.c_str()) != 0) return false;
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

/// Writes a directory's entries to the disk: the name just given to a file
/// in it must survive a crash before anything depends on it.
void SyncDirectory(int dirFd, Here where) {
  File directory(sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory.is_open()) ThrowErrno(errno, where);
  // Some file systems cannot sync a directory; their names are as safe as
  // they get.
  if (sys.fsync(directory.fd()) != 0 && errno != EINVAL && errno != EROFS) {
    ThrowErrno(errno, where);
  }
}

/// The names in `dirFd` for which `wanted` holds.
std::vector<std::string> NamesIn(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  const int listing = sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    sys.close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

/// Opens `name` to test its lock, if it is a regular file with one name:
/// never a device or a FIFO, and never a second name of another file.
File OpenLockable(int dirFd, const std::string& name, struct stat& info) {
  struct stat seen {};
  if (sys.fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      seen.st_nlink != 1) {
    return File();
  }
  File file(sys.openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (!file.is_open() || sys.fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1 || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
    return File();
  }
  return file;
}

/// True when no living run holds `file` locked: the run that made it died.
bool Abandoned(const File& file) { return sys.flock(file.fd(), LOCK_EX | LOCK_NB) == 0; }

}  // namespace

void RemoveLeftovers(int dirFd, const std::string& listName) {
  const std::string prefix = NewFilePrefix(listName);
  for (const std::string& name :
       NamesIn(dirFd, [&](std::string_view entry) { return entry.starts_with(prefix); })) {
    struct stat info {};
    File file = OpenLockable(dirFd, name, info);
    if (file.is_open() && Abandoned(file)) (void)RemoveIfStillLeadsTo(dirFd, name.c_str(), file);
  }
}

std::optional<std::string> FindKeptCopy(const ListPlace& place, int workDirFd) {
  const struct {
    int fd;
    std::string path;
  } places[] = {{workDirFd, "."}, {place.directory.fd(), place.directoryPath}};
  for (const auto& where : places) {
    for (const std::string& name : NamesIn(
             where.fd, [&](std::string_view entry) { return IsKeptCopyName(entry, place.name); })) {
      struct stat info {};
      File file = OpenLockable(where.fd, name, info);
      if (file.is_open() && info.st_uid == sys.geteuid() && Abandoned(file)) {
        return PathInDirectory(where.path, name);
      }
    }
  }
  return std::nullopt;
}

FileReplacement::FileReplacement(ListPlace& place, int workDirFd, Here where) : place_(place) {
  // A list the user may not write is refused before any pass.
  if (place.writeError != 0) ThrowErrno(place.writeError, where);
  if (InodeFlags(place.file.fd()) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) ThrowErrno(EPERM, where);

  facts_ = FactsAtStart(place);
  way_ = DecideReplaceWay(facts_);
  // The new file goes beside the list for a rename, else where the run
  // works (which the path for messages leaves empty).
  const bool rename = way_ == ReplaceWay::kRename;
  newDirFd_ = rename ? place.directory.fd() : workDirFd;
  if (rename) newDirPath_ = place.directoryPath;
  RemoveLeftovers(place.directory.fd(), place.name);
  RemoveLeftovers(workDirFd, place.name);
  CreateNewFile(where);
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (!newName_.empty() && !keep_) (void)RemoveIfStillLeadsTo(newDirFd_, newName_.c_str(), file_);
  file_.CloseQuietly();
}

void FileReplacement::CreateNewFile(Here where) {
  const int fd = sys.openat(newDirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file_ = File(fd);
    unnamed_ = true;
    // Held from the start, so that the name it gets at the end is never
    // taken for a dead run's leftover.
    if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) ThrowErrno(errno, where);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(errno, where);

  // No unnamed files here: a named one, locked while the run lives, that a
  // break removes and the next run on this list removes after a kill.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NewFileName(place_.name, ::getpid(), attempt);
    File file(sys.openat(newDirFd_, name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) {
      if (errno == EEXIST) continue;
      ThrowErrno(errno, where);
    }
    struct stat info {};
    struct stat now {};
    if (sys.flock(file.fd(), LOCK_EX | LOCK_NB) != 0 || sys.fstat(file.fd(), &info) != 0 ||
        sys.fstatat(newDirFd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_ino != info.st_ino || now.st_dev != info.st_dev) {
      continue;  // another run took it for a leftover meanwhile
    }
    file_ = std::move(file);
    newName_ = std::move(name);
    SetBreakLeftover(newDirFd_, newName_.c_str());
    return;
  }
  ThrowErrno(EEXIST, where);
}

void FileReplacement::LinkUnnamed(const std::string& name, Here where) {
  if (sys.linkat(file_.fd(), "", newDirFd_, name.c_str(), AT_EMPTY_PATH) != 0) {
    // Without the privilege for the direct form, through the process's view
    // of its own descriptors.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_.fd());
    if (sys.linkat(AT_FDCWD, path, newDirFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      ThrowErrno(errno, where);
    }
  }
  unnamed_ = false;
}

void FileReplacement::CarryMetadata(Here where) {
  struct stat list {};
  if (sys.fstat(place_.file.fd(), &list) != 0) ThrowErrno(errno, where);
  const int fd = file_.fd();
  // Only root may give a file away; anyone else may still set a group he
  // is a member of, which is enough where he owns the list.
  if (sys.fchown(fd, list.st_uid, list.st_gid) != 0) {
    if (errno != EPERM) ThrowErrno(errno, where);
    if (sys.fchown(fd, static_cast<uid_t>(-1), list.st_gid) != 0 && errno != EPERM) {
      ThrowErrno(errno, where);
    }
  }
  // After the owner, whose change clears the set-id bits.
  if (sys.fchmod(fd, list.st_mode & 07777) != 0) ThrowErrno(errno, where);
  struct stat made {};
  if (sys.fstat(fd, &made) != 0) ThrowErrno(errno, where);
  // A list that would change hands or lose a bit keeps them by a copy in place.
  facts_.ownerAndGroupKept = made.st_uid == list.st_uid && made.st_gid == list.st_gid &&
                             (made.st_mode & 07777) == (list.st_mode & 07777);
  facts_.attributesKept = facts_.ownerAndGroupKept &&
                          CarryAttributes(place_.file.fd(), fd, where) &&
                          CarryInodeFlagsAndProject(place_.file.fd(), fd);
}

CommitOutcome FileReplacement::Commit(Here where) {
  // Before anything else is done with the list: it must still be the file
  // that was read, as it was read.
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  if (way_ == ReplaceWay::kRename) {
    CarryMetadata(where);
    way_ = DecideReplaceWay(facts_);
  }
  file_.Sync(where);
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  if (way_ == ReplaceWay::kRename) {
    if (RenameIntoPlace(where)) return CommitOutcome::kReplaced;
    // Refused after all (a bind-mounted list, say): the new file is
    // complete, and serves for an in-place copy.
    facts_.renameRefused = true;
    way_ = DecideReplaceWay(facts_);
  }
  return CopyInPlace(where);
}

bool FileReplacement::RenameIntoPlace(Here where) {
  for (int attempt = 0; unnamed_; ++attempt) {
    if (attempt == kNameAttempts) ThrowErrno(EEXIST, where);
    newName_ = NewFileName(place_.name, ::getpid(), attempt);
    // A break between the link and the rename removes the name again.
    SetBreakLeftover(newDirFd_, newName_.c_str());
    try {
      LinkUnnamed(newName_, where);
    } catch (const IoError& error) {
      ForgetBreakLeftover();
      if (error.apiCode() != EEXIST) {
        newName_.clear();
        throw;
      }
    }
  }
  const int dir = place_.directory.fd();
  if (sys.renameat(dir, newName_.c_str(), dir, place_.name.c_str()) != 0) {
    const int error = errno;
    if (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES) return false;
    ThrowErrno(error, where);
  }
  ForgetBreakLeftover();
  newName_.clear();
  (void)sys.fsync(dir);
  return true;
}

void FileReplacement::KeepNewFile(Here where) {
  ForgetBreakLeftover();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = KeptCopyName(place_.name, ::getpid(), attempt);
    if (unnamed_) {
      try {
        LinkUnnamed(kept, where);
      } catch (const IoError& error) {
        if (error.apiCode() == EEXIST) continue;
        throw;
      }
    } else {
      if (sys.linkat(newDirFd_, newName_.c_str(), newDirFd_, kept.c_str(), 0) != 0) {
        if (errno == EEXIST) continue;
        ThrowErrno(errno, where);
      }
      (void)sys.unlinkat(newDirFd_, newName_.c_str(), 0);
    }
    newName_ = std::move(kept);
    keep_ = true;
    keptPath_ = PathInDirectory(newDirPath_, newName_);
    return;
  }
  ThrowErrno(EEXIST, where);
}

void FileReplacement::DropKeptFile() {
  (void)RemoveIfStillLeadsTo(newDirFd_, newName_.c_str(), file_);
  newName_.clear();
  keep_ = false;
}

CommitOutcome FileReplacement::CopyInPlace(Here where) {
  // The complete new list gets a name, on the disk, before the first byte of
  // the list is overwritten, so that it outlives whatever happens to the copy.
  KeepNewFile(where);
  try {
    SyncDirectory(newDirFd_, where);
  } catch (const IoError&) {
    DropKeptFile();
    throw;
  }
  HoldBreaks();
  if (!StillAsRead(place_)) {
    DropKeptFile();
    ReleaseBreaks();
    return CommitOutcome::kListChanged;
  }
  const int list = place_.file.fd();
  // A write lease makes every other opening of the list wait until the copy
  // is done; the kernel tells of such an opening by SIGIO, which must not
  // end the run. It is granted only where no other process holds the list
  // open.
  ::signal(SIGIO, SIG_IGN);
  const bool leased = sys.fcntlInt(list, F_SETLEASE, F_WRLCK) == 0;
  const auto endLease = [&] {
    if (leased) (void)sys.fcntlInt(list, F_SETLEASE, F_UNLCK);
  };
  try {
    struct stat before {};
    if (sys.fstat(list, &before) != 0) ThrowErrno(errno, where);
    const off_t size = file_.Size(where);
    std::vector<char> chunk(kCopyChunk);
    for (off_t at = 0; at < size;) {
      const std::size_t got = file_.ReadAt(chunk.data(), chunk.size(), at, where);
      if (got == 0) ThrowIoNumber(kShortRead, where);
      place_.file.WriteAt(chunk.data(), got, at, where);
      at += static_cast<off_t>(got);
    }
    struct stat copied {};
    if (sys.fstat(list, &copied) != 0) ThrowErrno(errno, where);
    struct stat now {};
    if (sys.fstat(list, &now) != 0) ThrowErrno(errno, where);
    // Whatever another process wrote meanwhile would be cut off or mixed in:
    // an append shows in the size, a later write in the change time.
    if (copied.st_size != std::max(before.st_size, size) || now.st_size != copied.st_size ||
        now.st_ctim.tv_sec != copied.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != copied.st_ctim.tv_nsec) {
      endLease();
      return CommitOutcome::kChangedDuringCopy;
    }
    if (sys.ftruncate(list, size) != 0) ThrowErrno(errno, where);
    place_.file.Sync(where);
  } catch (const IoError& error) {
    endLease();
    throw PartialRewrite(error, keptPath_);
  }
  endLease();
  // The list is whole again: its kept copy goes while a break is still
  // held off, since a break at the end of the hold ends the run at once.
  DropKeptFile();
  ReleaseBreaks();
  return CommitOutcome::kReplaced;
}

}  // namespace vukro
