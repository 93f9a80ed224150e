// Where a POSIX system keeps the damage marks: root's records in
// /var/lib/vukro, anybody else's under $XDG_STATE_HOME (or ~/.local/state);
// the id in an extended attribute of the list that only root can see in
// the trusted namespace, and that the list's writers can see otherwise.
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/damage_mark_system.h"
#include "platform/linux/system_calls.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

constexpr std::size_t kMaxIdSize = 64;

// Asked of the process itself: whose records these are, and which
// attributes it can set, are the kernel's facts about the real process.
bool IsRoot() { return ::geteuid() == 0; }

const char* AttributeName() { return IsRoot() ? "trusted.vukro.copying" : "user.vukro.copying"; }

/// This user's home directory: $HOME, or the password database's.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (sys.getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

/// Makes every directory of `path` that is missing, for this user alone.
void MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    (void)sys.mkdir(path.substr(0, slash).c_str(), 0700);
  }
  (void)sys.mkdir(path.c_str(), 0700);
}

/// Opens `path` by the kernel's walk, which follows no link into another
/// process (RESOLVE_NO_MAGICLINKS); plain openat where the kernel is too old.
int OpenResolved(const std::string& path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const int fd = sys.openat2(AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return sys.openat(AT_FDCWD, path.c_str(), flags, 0);
}

}  // namespace

std::string DefaultRecordDirectory() {
  if (IsRoot()) return "/var/lib/vukro";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/vukro";
  }
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.local/state/vukro";
}

std::error_code NoRecordDirectoryError() { return SystemError(ENOENT); }

File OpenPrivateDirectory(const std::string& path, bool create, std::error_code& error) {
  if (create) MakeDirectories(path);
  File directory(OpenResolved(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.is_open()) {
    error = LastSystemError();
    return directory;
  }
  // Private: this user's, and nobody else may add, remove or rename there.
  struct stat info {};
  if (sys.fstat(directory.fd(), &info) != 0 || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = SystemError(EACCES);
    return File();
  }
  return directory;
}

std::error_code SetListAttribute(const File& list, std::string_view id) {
  // A file system that takes no attributes says so with ENOTSUP.
  if (sys.fsetxattr(list.fd(), AttributeName(), id.data(), id.size(), 0) != 0) {
    return LastSystemError();
  }
  // fsync, not fdatasync, which may leave the attribute behind on a crash.
  if (sys.fsync(list.fd()) != 0 && errno != EINVAL && errno != EROFS) return LastSystemError();
  return {};
}

std::optional<std::string> ListAttribute(const File& list) {
  char value[kMaxIdSize];
  const ssize_t size = sys.fgetxattr(list.fd(), AttributeName(), value, sizeof value);
  if (size <= 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

bool RemoveListAttribute(const File& list) {
  if (sys.fremovexattr(list.fd(), AttributeName()) != 0)
    return errno == ENODATA || errno == ENOTSUP;
  (void)sys.fsync(list.fd());
  return true;
}

}  // namespace vukro
