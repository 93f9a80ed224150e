#include "platform/atomic_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "platform/process.h"
#include "platform/signals.h"

namespace vukro {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr int kNameAttempts = 100;

/// A short name part that stands for the list's name, however long that is.
std::string NameStamp(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char ch : name) hash = (hash ^ ch) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

/// `stem` and this process's number, then, from the second attempt on, the
/// separator and the attempt's number.
std::string AttemptName(std::string stem, char separator, int attempt) {
  stem += std::to_string(::getpid());
  if (attempt > 0) {
    stem += separator;
    stem += std::to_string(attempt);
  }
  return stem;
}

/// The inode flags (append-only, immutable) of an open file; 0 where the
/// file system keeps none.
int InodeFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

/// The mount a descriptor's file belongs to, where the system tells.
std::optional<std::uint64_t> MountOf(int fd) {
#ifdef STATX_MNT_ID
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) == 0 &&
      (info.stx_mask & STATX_MNT_ID) != 0) {
    return info.stx_mnt_id;
  }
#else
  (void)fd;
#endif
  return std::nullopt;
}

/// True when renaming a new file over the list keeps it what it is: its
/// only name, in a directory that lets this user replace it.
bool RenameCanServe(const ListPlace& place, const struct stat& list) {
  if (list.st_nlink != 1) return false;
  const int dir = place.directory.fd();
  if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat info {};
  if (::fstat(dir, &info) != 0) return false;
  {
    PosixFile readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.is_open() && (InodeFlags(readable.fd()) & (FS_APPEND_FL | FS_IMMUTABLE_FL))) {
      return false;
    }
  }
  // In a sticky directory only the owners may replace a name.
  const uid_t me = ::geteuid();
  if ((info.st_mode & S_ISVTX) && me != 0 && list.st_uid != me && info.st_uid != me) return false;
  const auto listMount = MountOf(place.handle.fd());
  const auto dirMount = MountOf(dir);
  return !(listMount && dirMount && *listMount != *dirMount);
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

}  // namespace

void RemoveLeftovers(int dirFd, const std::string& prefix) {
  const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    PosixFile file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || ::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    struct stat now {};
    if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
}

FileReplacement::FileReplacement(const ListPlace& place, int workDirFd, Here where)
    : place_(place), prefix_(".vukro-" + NameStamp(place.name) + "-") {
  const int dir = place.directory.fd();
  // A list the user may not write is refused before any pass.
  if (::faccessat(dir, place.name.c_str(), W_OK, AT_EACCESS) != 0) ThrowErrno(errno, where);
  struct stat list {};
  if (::fstat(place.handle.fd(), &list) != 0) ThrowErrno(errno, where);
  if (InodeFlags(place.handle.fd()) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) ThrowErrno(EPERM, where);

  if (RenameCanServe(place, list)) {
    way_ = ReplaceWay::kRename;
    newDirFd_ = dir;
    newDirPath_ = place.directoryPath;
  } else {
    way_ = ReplaceWay::kInPlace;
    OpenListForWriting(where);
    newDirFd_ = workDirFd;
  }
  RemoveLeftovers(newDirFd_, prefix_);
  CreateNewFile(where);
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  file_.CloseQuietly();
  if (!newName_.empty() && !keep_) ::unlinkat(newDirFd_, newName_.c_str(), 0);
}

void FileReplacement::CreateNewFile(Here where) {
  const int fd = ::openat(newDirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file_ = PosixFile(fd);
    unnamed_ = true;
    // Held from the start, so that the name it gets at the end is never
    // taken for a dead run's leftover.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ThrowErrno(errno, where);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(errno, where);

  // No unnamed files here: a named one, locked while the run lives, that a
  // break removes and the next run on this list removes after a kill.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = AttemptName(prefix_, '-', attempt);
    PosixFile file(::openat(newDirFd_, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) {
      if (errno == EEXIST) continue;
      ThrowErrno(errno, where);
    }
    struct stat info {};
    struct stat now {};
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.fd(), &info) != 0 ||
        ::fstatat(newDirFd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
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
  if (::linkat(file_.fd(), "", newDirFd_, name.c_str(), AT_EMPTY_PATH) != 0) {
    // Without the privilege for the direct form, through the process's view
    // of its own descriptors.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_.fd());
    if (::linkat(AT_FDCWD, path, newDirFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      ThrowErrno(errno, where);
    }
  }
  unnamed_ = false;
}

bool FileReplacement::CarryMetadata(Here where) {
  struct stat list {};
  if (::fstat(place_.handle.fd(), &list) != 0) ThrowErrno(errno, where);
  const int fd = file_.fd();
  // Only root may give a file away; anyone else keeps at least the group,
  // which a member of it may set.
  if (::fchown(fd, list.st_uid, list.st_gid) != 0) {
    if (errno != EPERM) ThrowErrno(errno, where);
    if (::fchown(fd, static_cast<uid_t>(-1), list.st_gid) != 0 && errno != EPERM) {
      ThrowErrno(errno, where);
    }
  }
  // After the owner, whose change clears the set-id bits.
  if (::fchmod(fd, list.st_mode & 07777) != 0) ThrowErrno(errno, where);

  // The extended attributes, POSIX ACLs among them, as the list has them:
  // those the new file got from its directory go first. What cannot be
  // carried over leaves the rename to an in-place copy, which keeps them.
  const std::vector<std::string> wanted = AttributeNames(place_.handle.fd(), where);
  const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
  for (const std::string& name : AttributeNames(fd, where)) {
    if (!wantedSet.contains(name) && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  for (const std::string& name : wanted) {
    const auto value = AttributeValue(place_.handle.fd(), name);
    if (!value) return false;
    if (AttributeValue(fd, name) == value) continue;
    if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

void FileReplacement::OpenListForWriting(Here where) {
  PosixFile file(::openat(place_.directory.fd(), place_.name.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) ThrowErrno(errno, where);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) ThrowErrno(errno, where);
  if (!S_ISREG(info.st_mode) || info.st_dev != place_.asRead.id.device ||
      info.st_ino != place_.asRead.id.inode) {
    ThrowErrno(ESTALE, where);
  }
  listForWriting_ = std::move(file);
}

bool FileReplacement::Commit(Here where) {
  if (way_ == ReplaceWay::kRename && !CarryMetadata(where)) {
    OpenListForWriting(where);
    way_ = ReplaceWay::kInPlace;
  }
  file_.Sync(where);
  if (!StillAsRead(place_)) return false;
  if (way_ == ReplaceWay::kRename) {
    if (RenameIntoPlace(where)) return true;
    // The rename was refused after all (a bind-mounted list, say): the
    // new file is complete, and serves for an in-place copy.
    OpenListForWriting(where);
    way_ = ReplaceWay::kInPlace;
  }
  CopyInPlace(where);
  return true;
}

bool FileReplacement::RenameIntoPlace(Here where) {
  if (unnamed_) {
    for (int attempt = 0; unnamed_; ++attempt) {
      if (attempt == kNameAttempts) ThrowErrno(EEXIST, where);
      newName_ = AttemptName(prefix_, '-', attempt);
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
  }
  const int dir = place_.directory.fd();
  if (::renameat(dir, newName_.c_str(), dir, place_.name.c_str()) != 0) {
    const int error = errno;
    if (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES) return false;
    ThrowErrno(error, where);
  }
  ForgetBreakLeftover();
  newName_.clear();
  ::fsync(dir);
  return true;
}

std::string FileReplacement::KeepNewFile(Here where) {
  ForgetBreakLeftover();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = AttemptName("vukro.", '.', attempt);
    kept += ".neu";
    if (unnamed_) {
      try {
        LinkUnnamed(kept, where);
      } catch (const IoError& error) {
        if (error.apiCode() == EEXIST) continue;
        throw;
      }
    } else {
      if (::linkat(newDirFd_, newName_.c_str(), newDirFd_, kept.c_str(), 0) != 0) {
        if (errno == EEXIST) continue;
        ThrowErrno(errno, where);
      }
      ::unlinkat(newDirFd_, newName_.c_str(), 0);
    }
    newName_ = kept;
    return newDirPath_.empty() || newDirPath_ == "." ? kept : newDirPath_ + "/" + kept;
  }
  ThrowErrno(EEXIST, where);
}

void FileReplacement::CopyInPlace(Here where) {
  // The complete new list gets a name before the first byte of the list is
  // overwritten, so that it outlives whatever happens to the copy.
  const std::string keptPath = KeepNewFile(where);
  keep_ = true;
  {
    BreakHold hold;
    try {
      const off_t size = file_.Size(where);
      std::vector<char> chunk(kCopyChunk);
      for (off_t at = 0; at < size;) {
        const std::size_t got = file_.ReadAt(chunk.data(), chunk.size(), at, where);
        if (got == 0) ThrowIoNumber(kShortRead, where);
        listForWriting_.WriteAt(chunk.data(), got, at, where);
        at += static_cast<off_t>(got);
      }
      if (::ftruncate(listForWriting_.fd(), size) != 0) ThrowErrno(errno, where);
      listForWriting_.Sync(where);
      listForWriting_.Close(where);
      // The list is whole again: its kept copy goes while a break is still
      // held off, since a break at the end of the hold ends the run at once.
      ::unlinkat(newDirFd_, newName_.c_str(), 0);
      newName_.clear();
      keep_ = false;
    } catch (const PartialRewrite&) {
      throw;
    } catch (const IoError& error) {
      throw PartialRewrite(error, keptPath);
    }
  }
}

}  // namespace vukro
