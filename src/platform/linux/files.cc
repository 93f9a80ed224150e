/*
 * Opens, creates, identifies and removes files relative to a directory descriptor, and tells who
 * else could interfere in that directory. A name that may already lead to something is first held
 * with O_PATH, checked through that descriptor to be a regular file, and only then opened for
 * reading or writing through the same descriptor, so the file checked is the file opened. Scratch
 * files are made unnamed where possible, else under a name that must be new. Failures reach
 * callers as an error code, an empty optional or a closed File with errno set, so errno must be
 * read before any other system call.
 */
#include "platform/linux/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "platform/files_system.h"
#include "platform/linux/shared_directory.h"
#include "platform/linux/system_calls.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// Kernel file systems whose files are the system's settings and state.
constexpr std::array<unsigned long, 17> kPseudoFileSystems = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,           DEBUGFS_MAGIC,
    TRACEFS_MAGIC,       SECURITYFS_MAGIC,      0x62656570 /*configfs*/,
    EFIVARFS_MAGIC,      BPF_FS_MAGIC,          CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, BINFMTFS_MAGIC,        PSTOREFS_MAGIC,
    SELINUX_MAGIC,       SMACK_MAGIC,           0x65735543 /*fusectl*/,
    NSFS_MAGIC,          0x19800202 /*mqueue*/,
};

/// The status of an open file; nothing when it cannot be asked.
std::optional<struct stat> StatusOf(const File& file) {
  struct stat info {};
  // A closed File gives no status, so callers built on this one answer "nothing" or false for it.
  if (!file.is_open() || sys.fstat(file.fd(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

static_assert(kWorkingDirectory == AT_FDCWD);

const std::string_view kDirectorySeparators = "/";

// ENOTDIR counts too: where a parent in the path is itself a file, the name below it cannot exist.
bool NameIsMissing(std::error_code error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// An inode number is unique only within its file system, so the device goes with it.
FileId FileIdOf(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }

// The change time and link count reveal what size and modification time miss: a rewrite of equal
// length whose modification time was set back still moves the change time.
FileSnapshot SnapshotFrom(const struct stat& info) {
  return FileSnapshot{FileIdOf(info), info.st_size, info.st_mtim, info.st_ctim, info.st_nlink};
}

bool MakeBlocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
  // O_NONBLOCK is dropped.
  const int flags = sys.fcntlInt(fd, F_GETFL, 0);
  return flags >= 0 && sys.fcntlInt(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

File ReopenHeld(const File& held, int dirFd, int flags) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", held.fd());
  File file(sys.openat(AT_FDCWD, path, flags, 0));
  // Only ENOENT leads on to the file handle; any other failure is the file's own and goes back
  // with its errno.
  if (file.is_open() || errno != ENOENT) return file;
  // No /proc: only root may open a file by its handle.
  if (sys.geteuid() != 0) {
    errno = ENOENT;
    return file;
  }
  // The struct ends in an array without a size of its own, so the storage adds room for the
  // largest handle, and handle_bytes tells the kernel how much there is.
  alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ]{};
  auto* handle = new (storage) file_handle{};
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (sys.nameToHandleAt(held.fd(), "", handle, &mountId, AT_EMPTY_PATH) != 0) {
    // Reports the missing /proc again rather than the handle call's own error.
    errno = ENOENT;
    return file;
  }
  // The handle is opened relative to a descriptor of its mount that is no
  // O_PATH one: its directory, opened as itself.
  const File mount(sys.openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!mount.is_open()) return file;
  return File(sys.openByHandleAt(mount.fd(), handle, flags));
}

File OpenRegularAsLooked(int dirFd, const char* name, int access) {
  const File held(sys.openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat seen {};
  if (!held.is_open()) return File();
  if (sys.fstat(held.fd(), &seen) == 0 && S_ISREG(seen.st_mode)) {
    // O_NONBLOCK keeps the opening from waiting for another process's lease to end; O_NOCTTY and
    // O_CLOEXEC keep the descriptor from side effects. OpenScratch clears O_NONBLOCK afterwards.
    return ReopenHeld(held, dirFd, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  errno = EACCES;
  return File();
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

// A symbolic link is described as itself, so its snapshot differs from that of the file it points
// to.
std::optional<FileSnapshot> SnapshotOfName(int dirFd, const std::string& name) {
  struct stat info {};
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

// A file system that cannot be asked counts as an ordinary one.
bool IsPseudoFile(const File& file) {
  struct statfs info {};
  if (sys.fstatfs(file.fd(), &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), type) !=
         kPseudoFileSystems.end();
}

// A name already gone counts as removed, so a second call succeeds too.
std::error_code RemoveName(int dirFd, const char* name, const FileId& /*id*/) {
  if (sys.unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return LastSystemError();
  return {};
}

std::error_code OpenScratch(int dirFd, const char* name, bool /*lock*/, File& file, bool& created) {
  // O_EXCL makes the creation fail with EEXIST for a symbolic link as well, even a dangling one;
  // the second opening then refuses it with EACCES. With created false and no error, the file is
  // an existing one with its content untouched. No lock is taken here; LockScratch does that.
  file = File(sys.openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  created = file.is_open();
  if (created) return {};
  if (errno != EEXIST) return LastSystemError();
  // Somebody's file is there already: never a device or a FIFO.
  file = OpenRegularAsLooked(dirFd, name, O_RDWR);
  if (!file.is_open()) return LastSystemError();
  if (!MakeBlocking(file.fd())) {
    file = File();
    return SystemError(EACCES);
  }
  return {};
}

// A directory whose status cannot be read counts as shared, the cautious answer; OthersMayRenameIn
// does likewise.
bool DirectoryShared(int dirFd) {
  struct stat info {};
  return sys.fstatat(dirFd, ".", &info, 0) != 0 || IsSharedDirectory(info.st_mode, info.st_uid);
}

bool OthersMayRenameIn(int dirFd) {
  struct stat info {};
  if (sys.fstatat(dirFd, ".", &info, 0) != 0) return true;
  // In a sticky directory only the owner of the file or of the directory, or root, may rename a
  // file. Of two directories that IsSharedDirectory counts as shared, mode 1777 gives false and
  // 0777 gives true.
  return IsSharedDirectory(info.st_mode, info.st_uid) && (info.st_mode & S_ISVTX) == 0;
}

std::string FullPathOf(int dirFd) {
  std::string path(4096, '\0');
  // AT_FDCWD is no real descriptor and has no entry in /proc/self/fd.
  if (dirFd == AT_FDCWD) {
    if (sys.getcwd(path.data(), path.size()) == nullptr) return {};
    path.resize(std::char_traits<char>::length(path.data()));
    return path;
  }
  char link[48];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
  const ssize_t length = sys.readlinkat(AT_FDCWD, link, path.data(), path.size());
  // readlinkat cuts a long target short without an error, so a result that fills the buffer may be
  // incomplete: 4095 bytes are accepted, 4096 are not. A target without a leading slash is no
  // path.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::error_code CreateHiddenScratch(int dirFd, std::string_view prefix, File& file,
                                    std::string& madeName) {
  // Left empty, it tells the caller that the file has no name to remove.
  madeName.clear();
  file = File(sys.openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.is_open()) return {};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastSystemError();
  // No unnamed files here: a name nobody can guess, made only as a new file.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::uint64_t random = 0;
    if (sys.getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return LastSystemError();
    }
    char suffix[24];
    // The number is padded to 16 hexadecimal digits, so 31 gives ".000000000000001f": 17
    // characters and the terminator, within the 24.
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random));
    std::string name(prefix);
    name += suffix;
    file = File(
        sys.openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.is_open()) {
      madeName = std::move(name);
      return {};
    }
    // Only a taken name is worth another try; any other error would come back each time.
    if (errno != EEXIST) return LastSystemError();
  }
  return SystemError(EEXIST);
}

std::string OwnerNameOf(const File& file) {
  const auto info = StatusOf(file);
  if (!info) return "?";
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 1024> buffer{};
  if (sys.getpwuid_r(info->st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  // Without an entry, or with one too long for the buffer, the number stands in, such as "1000".
  return std::to_string(info->st_uid);
}

std::error_code LockScratch(const File& file) {
  // Fails at once instead of waiting when another holds the lock. The lock belongs to the open
  // file description, so a copy from DuplicateDescriptor keeps it after this File is closed.
  return sys.flock(file.fd(), LOCK_EX | LOCK_NB) == 0 ? std::error_code() : LastSystemError();
}

std::error_code MakePrivate(const File& file) {
  const auto info = StatusOf(file);
  if (!info) return LastSystemError();
  // The mask takes in the set-id and sticky bits, so 04600 is reset as 0644 is. A file already at
  // 0600 is left alone, which keeps its change time.
  if ((info->st_mode & 07777) != 0600 && sys.fchmod(file.fd(), 0600) != 0) {
    return LastSystemError();
  }
  return {};
}

bool ReadyLog(const File& file) { return MakeBlocking(file.fd()); }

long ThisProcessId() { return static_cast<long>(::getpid()); }

bool EmptyIfRegular(File& file) {
  struct stat info {};
  if (sys.fstat(file.fd(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  // Truncating does not move the offset: without the seek, a write at offset 500 would leave 500
  // zero bytes before it.
  return sys.ftruncate(file.fd(), 0) == 0 && sys.lseek(file.fd(), 0, SEEK_SET) == 0;
}

}  // namespace vukro
