// How a walk talks to a Linux system: every name held as an O_PATH
// descriptor as soon as it is looked at, judged by fstat on that descriptor,
// a link read through it, and the last file opened again through
// /proc/self/fd, so that no second lookup of a name can be steered.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/linux/files.h"
#include "platform/linux/shared_directory.h"
#include "platform/linux/system_calls.h"
#include "platform/new_file_names.h"
#include "platform/path_walk_system.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kHoldFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// The inode of /proc itself, whatever is mounted there.
constexpr ino_t kProcRootInode = 1;

bool OnProcFs(int fd) {
  struct statfs info {};
  return sys.fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

/// True for /proc itself, whose links ("self", "mounts") are plain text.
bool IsProcRoot(int fd) {
  struct stat info {};
  return OnProcFs(fd) && sys.fstat(fd, &info) == 0 && info.st_ino == kProcRootInode;
}

int OpenFlags(FileAccess access) {
  return access == FileAccess::kRead ? O_RDONLY : access == FileAccess::kWrite ? O_WRONLY : O_RDWR;
}

/// The target of the link held as `link`, read from the link itself; grows
/// the buffer until the target fits (/proc's links tell no size).
LinkFollowing ReadLink(const File& link, off_t sizeSeen) {
  LinkFollowing following;
  std::string target(static_cast<std::size_t>(std::max<off_t>(sizeSeen + 1, 256)), '\0');
  for (;;) {
    const ssize_t length = sys.readlinkat(link.fd(), "", target.data(), target.size());
    if (length <= 0) {
      following.error = SystemError(length < 0 ? errno : ENOENT);
      return following;
    }
    // Only a target shorter than the buffer is known to be whole.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  following.kind = LinkFollowing::kTarget;
  following.target = std::move(target);
  return following;
}

/// True when nobody who may change the directory `where` can have moved the
/// file `file` into it: it is this user's or the directory owner's (as the
/// kernel's protected_regular judges), or the directory's group may write
/// it (a list the team shares).
bool TrustedIn(const struct stat& file, const struct stat& where) {
  return file.st_uid == sys.geteuid() || file.st_uid == where.st_uid ||
         ((file.st_mode & S_IWGRP) != 0 && file.st_gid == where.st_gid);
}

// In the order of WalkErrors.
const WalkErrors kWalkErrors{SystemError(ENOENT), SystemError(EISDIR), SystemError(ELOOP),
                             SystemError(ESTALE), SystemError(EACCES)};

}  // namespace

struct WalkDirectory::State {
  File directory;
  std::string path = ".";     // `directory` as a path, for messages
  File seen;                  // the name the last Look found, held as itself
  struct stat seenInfo {};    // what it is
  File target;                // what LookAtTarget found
  struct stat targetInfo {};  // what that is
  std::string targetName;     // its name in `directory`
  bool targetFollowed = false;
  /// `directory` lies in this process's own directory of /proc, where the
  /// kernel's links lead to what this process holds.
  bool ownProcess = false;

  /// Holds `next` as the directory, entered by `name`; the error of its
  /// opening, or none.
  std::error_code Hold(File next, const std::string& name) {
    if (!next.is_open()) return LastSystemError();
    ownProcess = OwnProcessAfter(next, name);
    directory = std::move(next);
    path = PathInDirectory(path, name);
    seen = File();
    target = File();
    return {};
  }

  /// Whether `next`, entered from `directory` by `name`, lies in this
  /// process's own directory of /proc.
  bool OwnProcessAfter(const File& next, const std::string& name) const {
    if (!OnProcFs(next.fd()) || IsProcRoot(next.fd())) return false;
    if (!IsProcRoot(directory.fd())) return ownProcess;
    // Asked of this very /proc, which may belong to another namespace's
    // numbering than getpid().
    char self[32];
    const ssize_t length = sys.readlinkat(directory.fd(), "self", self, sizeof self);
    return length > 0 && static_cast<std::size_t>(length) < sizeof self &&
           name == std::string_view(self, static_cast<std::size_t>(length));
  }
};

WalkDirectory::WalkDirectory() : state_(std::make_unique<State>()) {}
WalkDirectory::~WalkDirectory() = default;

bool WalkDirectory::Begin(int startDirFd, std::string_view path, const FinalOpening& /*final*/,
                          PathWalk& walk, PathSteps& steps) {
  state_->directory = File(sys.openat(startDirFd, ".", kDirectoryFlags, 0));
  if (!state_->directory.is_open()) {
    walk.error = LastSystemError();
    return false;
  }
  steps = Split(path);
  return true;
}

PathSteps WalkDirectory::Split(std::string_view path) const {
  PathSteps steps;
  std::size_t at = 0;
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

std::error_code WalkDirectory::EnterRoot(const std::string& root) {
  File next(sys.openat(AT_FDCWD, root.c_str(), kDirectoryFlags | O_NOFOLLOW, 0));
  if (!next.is_open()) return LastSystemError();
  state_->path.clear();
  const std::error_code error = state_->Hold(std::move(next), root);
  state_->path = root;
  return error;
}

std::error_code WalkDirectory::Enter(const std::string& name, bool follow) {
  State& state = *state_;
  if (name == "." || name == ".." || follow) {
    // Dots stay where the walk is; a link only the system can follow is one
    // of this process's own.
    const int flags = kDirectoryFlags | (follow ? 0 : O_NOFOLLOW);
    return state.Hold(File(sys.openat(state.directory.fd(), name.c_str(), flags, 0)), name);
  }
  // The very directory that was looked at, not whatever has the name now.
  if (!state.seen.is_open()) return SystemError(ENOENT);
  if (!S_ISDIR(state.seenInfo.st_mode)) return SystemError(ENOTDIR);
  File next = std::move(state.seen);
  return state.Hold(std::move(next), name);
}

NameLook WalkDirectory::Look(const std::string& name) {
  State& state = *state_;
  NameLook look;
  state.target = File();
  state.seen = File(sys.openat(state.directory.fd(), name.c_str(), kHoldFlags, 0));
  if (!state.seen.is_open() || sys.fstat(state.seen.fd(), &state.seenInfo) != 0) {
    look.error = LastSystemError();
    look.missing = look.error == std::errc::no_such_file_or_directory;
    state.seen = File();
    return look;
  }
  look.exists = true;
  look.link = S_ISLNK(state.seenInfo.st_mode);
  return look;
}

std::optional<FileId> WalkDirectory::LookedId() const {
  if (state_->target.is_open()) return FileIdOf(state_->targetInfo);
  if (state_->seen.is_open()) return FileIdOf(state_->seenInfo);
  return std::nullopt;
}

LinkFollowing WalkDirectory::FollowLink(const std::string& /*name*/) {
  const State& state = *state_;
  // Below /proc itself the links are the kernel's own: they lead to pipes,
  // terminals and deleted files that no path reaches, and only the kernel
  // can follow them. Another process's lead into its world (its cwd, its
  // root, its mount namespace), which nobody here may judge.
  if (OnProcFs(state.directory.fd()) && !IsProcRoot(state.directory.fd())) {
    LinkFollowing following;
    following.kind = state.ownProcess ? LinkFollowing::kBySystem : LinkFollowing::kOtherProcess;
    return following;
  }
  return ReadLink(state.seen, state.seenInfo.st_size);
}

bool WalkDirectory::Shared() {
  // Nobody creates, removes or renames names in /proc, though a process's
  // directory there belongs to its user: its links are judged as the
  // kernel's own (another process's are refused as such).
  if (OnProcFs(state_->directory.fd())) return false;
  struct stat where {};
  return sys.fstat(state_->directory.fd(), &where) != 0 ||
         IsSharedDirectory(where.st_mode, where.st_uid);
}

std::error_code WalkDirectory::Create(const std::string& name, const FinalOpening& final,
                                      File& file) {
  const int flags =
      OpenFlags(final.access) | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  file = File(sys.openat(state_->directory.fd(), name.c_str(), flags, 0666));
  return file.is_open() ? std::error_code() : LastSystemError();
}

TargetLook WalkDirectory::LookAtTarget(const std::string& name, bool follow) {
  State& state = *state_;
  TargetLook look;
  if (follow) {
    state.target = File(sys.openat(state.directory.fd(), name.c_str(), O_PATH | O_CLOEXEC, 0));
    if (!state.target.is_open() || sys.fstat(state.target.fd(), &state.targetInfo) != 0) {
      look.error = LastSystemError();
      state.target = File();
      return look;
    }
  } else {
    if (!state.seen.is_open()) {
      look.error = SystemError(ENOENT);
      return look;
    }
    state.target = std::move(state.seen);
    state.targetInfo = state.seenInfo;
  }
  state.targetName = name;
  state.targetFollowed = follow;
  struct stat where {};
  if (sys.fstat(state.directory.fd(), &where) != 0) {
    look.error = LastSystemError();
    return look;
  }
  look.regular = S_ISREG(state.targetInfo.st_mode);
  look.oneName = state.targetInfo.st_nlink == 1;
  look.trusted = TrustedIn(state.targetInfo, where);
  return look;
}

std::error_code WalkDirectory::OpenTarget(FileAccess access, const FinalOpening& /*final*/,
                                          File& file) {
  State& state = *state_;
  const int flags = OpenFlags(access) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  file = ReopenHeld(state.target, state.directory.fd(), flags);
  if (file.is_open()) return {};
  if (errno != ENOENT) return LastSystemError();
  // No /proc to reopen through (a chroot, say): by name, where nobody else
  // can change the name; the walk compares what was opened with what it
  // judged.
  if (Shared()) return SystemError(EACCES);
  const int byName = flags | (state.targetFollowed ? 0 : O_NOFOLLOW);
  file = File(sys.openat(state.directory.fd(), state.targetName.c_str(), byName, 0));
  return file.is_open() ? std::error_code() : LastSystemError();
}

bool WalkDirectory::RefusesWriting(std::error_code error) const {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system || error == std::errc::text_file_busy;
}

bool WalkDirectory::OnKernelFileSystem() { return IsPseudoFile(state_->directory); }

std::optional<FileId> WalkDirectory::OpenedId(const File& file) const { return IdOf(file); }

const WalkErrors& WalkDirectory::Errors() const { return kWalkErrors; }

std::string WalkDirectory::DirectoryPath(std::string_view /*path*/) const { return state_->path; }

File WalkDirectory::TakeDirectory() { return std::move(state_->directory); }

}  // namespace vukro
