// How a walk talks to a POSIX system: directories held as O_PATH
// descriptors, names looked at with lstat and opened relative to them.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/new_file_names.h"
#include "platform/path_walk_system.h"
#include "platform/posix/files.h"
#include "platform/posix/shared_directory.h"
#include "platform/posix/system_calls.h"

namespace vukro {
namespace {

// O_PATH needs no read permission on the directory itself, so a walk can pass through one it may
// only search. Such a descriptor serves as a base for the *at calls but cannot be read.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool OnProcFs(int fd) {
  struct statfs info {};
  return sys.fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

int OpenFlags(FileAccess access) {
  return access == FileAccess::kRead ? O_RDONLY : access == FileAccess::kWrite ? O_WRONLY : O_RDWR;
}

}  // namespace

// In the order of WalkErrors.
const WalkErrors kWalkErrors{ENOENT, EISDIR, ELOOP, EEXIST, ESTALE, EACCES};

// What the steps of one walk share. Look fills `seen`, and LookedId and FollowLink read it, so
// they speak of the name looked at last. `directory` and `path` move on together when a step
// succeeds.
struct WalkDirectory::State {
  File directory;
  std::string path = ".";  // `directory` as a path, for messages
  struct stat seen {};     // what the last Look found
};

WalkDirectory::WalkDirectory() : state_(std::make_unique<State>()) {}
WalkDirectory::~WalkDirectory() = default;

bool WalkDirectory::Begin(int startDirFd, std::string_view path, const FinalOpening& /*final*/,
                          PathWalk& walk, PathSteps& steps) {
  // Opening "." gives the walk a descriptor of its own, which it can replace at each step while
  // `startDirFd` stays untouched.
  state_->directory = File(sys.openat(startDirFd, ".", kDirectoryFlags, 0));
  if (!state_->directory.is_open()) {
    walk.error = errno;
    return false;
  }
  steps = Split(path);
  return true;
}

// Cuts the path at its slashes and drops empty parts and "." on the way: "/a//b/./c/" gives the
// root "/" and the names a, b, c and a final ".". A ".." is kept as a name, since what it means
// depends on the directory reached by then.
PathSteps WalkDirectory::Split(std::string_view path) const {
  PathSteps steps;
  std::size_t at = 0;
  // When no slash is left, `slash` is the path's size, so `at` ends one past it and the loop stops
  // after the last part.
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") steps.names.emplace_back(part);
    at = slash + 1;
  }
  // "dir/" and "dir/." name the directory itself.
  if (!path.empty() && (path.back() == '/' || path.ends_with("/."))) steps.names.emplace_back(".");
  // (Assigned so: GCC 12 warns falsely of a literal assigned to a string.)
  if (path.starts_with('/')) steps.root.assign(1, '/');
  return steps;
}

int WalkDirectory::EnterRoot(const std::string& root) {
  state_->directory = File(sys.openat(AT_FDCWD, root.c_str(), kDirectoryFlags, 0));
  if (!state_->directory.is_open()) return errno;
  state_->path = root;
  return 0;
}

int WalkDirectory::Enter(const std::string& name, bool follow) {
  // With O_NOFOLLOW a link fails with ENOTDIR because of O_DIRECTORY; O_PATH without that flag
  // would open the link itself.
  const int flags = kDirectoryFlags | (follow ? 0 : O_NOFOLLOW);
  // The old directory is given up even when this fails, so a walk cannot go on from it after an
  // error.
  state_->directory = File(sys.openat(state_->directory.fd(), name.c_str(), flags, 0));
  if (!state_->directory.is_open()) return errno;
  state_->path = PathInDirectory(state_->path, name);
  return 0;
}

NameLook WalkDirectory::Look(const std::string& name) {
  NameLook look;
  look.exists =
      sys.fstatat(state_->directory.fd(), name.c_str(), &state_->seen, AT_SYMLINK_NOFOLLOW) == 0;
  if (!look.exists) {
    look.error = errno;
    // Only ENOENT means that the name is free. After EACCES, say, both `exists` and `missing` are
    // false and `error` tells why.
    look.missing = errno == ENOENT;
  }
  look.link = look.exists && S_ISLNK(state_->seen.st_mode);
  return look;
}

std::optional<FileId> WalkDirectory::LookedId() const { return FileIdOf(state_->seen); }

LinkFollowing WalkDirectory::FollowLink(const std::string& name, bool shared) {
  LinkFollowing following;
  // The descriptors in /proc lead to pipes, terminals and deleted files that
  // no path reaches: only the kernel can follow them.
  if (OnProcFs(state_->directory.fd())) {
    following.kind = LinkFollowing::kBySystem;
    return following;
  }
  // Found by the last Look, which must have been at this same `name`.
  const struct stat& link = state_->seen;
  // Some file systems report a size of 0 for a link, so that gets 256 bytes; a link of 11 bytes
  // gets 12.
  std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
  const ssize_t length =
      sys.readlinkat(state_->directory.fd(), name.c_str(), target.data(), target.size());
  if (length <= 0) {
    // A length of 0 sets no errno, so an empty target is reported as a missing file.
    following.error = length < 0 ? errno : ENOENT;
    return following;
  }
  // readlinkat writes no terminator and returns the length, which cuts off the unused rest.
  target.resize(static_cast<std::size_t>(length));
  following.kind = LinkFollowing::kTarget;
  following.target = std::move(target);
  // Another user's link in a shared directory leads only to that user's own
  // files.
  if (shared && link.st_uid != sys.geteuid()) {
    // The owner is copied into the check because the next Look overwrites `seen`, and the check
    // runs only once the target is open. A failed fstat counts as not owned.
    following.reachedCheck = [owner = link.st_uid](const File& reached) {
      struct stat info {};
      return sys.fstat(reached.fd(), &info) == 0 && info.st_uid == owner;
    };
  }
  return following;
}

bool WalkDirectory::Shared() {
  struct stat where {};
  // A directory that cannot be asked counts as shared, which is the stricter answer for the links
  // in it.
  return sys.fstat(state_->directory.fd(), &where) != 0 ||
         IsSharedDirectory(where.st_mode, where.st_uid);
}

int WalkDirectory::Create(const std::string& name, const FinalOpening& final, bool exclusive,
                          File& file, bool& created) {
  const int flags = OpenFlags(final.access) | O_CREAT | (exclusive ? O_EXCL : 0) | O_NOFOLLOW |
                    O_NONBLOCK | O_CLOEXEC;
  // The umask narrows 0666, so 022 gives a file of mode 0644.
  file = File(sys.openat(state_->directory.fd(), name.c_str(), flags, 0666));
  if (!file.is_open()) return errno;
  created = true;
  return 0;
}

int WalkDirectory::Open(const std::string& name, FileAccess access, const FinalOpening& /*final*/,
                        bool follow, File& file) {
  // A name that became a link since the look fails with ELOOP here unless `follow` is set.
  // O_NONBLOCK stays on the descriptor until MakeBlocking takes it off.
  const int flags = OpenFlags(access) | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC;
  file = File(sys.openat(state_->directory.fd(), name.c_str(), flags, 0));
  return file.is_open() ? 0 : errno;
}

bool WalkDirectory::RefusesWriting(int error) const {
  // These refuse writing but may still allow reading, as with a read-only file system or a program
  // that is running.
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

const File& WalkDirectory::directory() const { return state_->directory; }

std::string WalkDirectory::DirectoryPath(std::string_view /*path*/) const { return state_->path; }

// Gives the descriptor away, so no step that needs the directory may follow; DirectoryPath uses
// only the text and still works.
File WalkDirectory::TakeDirectory() { return std::move(state_->directory); }

}  // namespace vukro
