#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/new_file_names.h"
#include "platform/posix/system_calls.h"

namespace vukro {
namespace {

constexpr int kMaxLinks = 40;

/// One thing left to do in a walk.
struct Step {
  enum Kind {
    kName,        ///< go into, or open, `name`
    kRoot,        ///< start again at "/" (an absolute link target)
    kCheckOwner,  ///< what was just reached must belong to `owner`
  } kind;
  std::string name;
  uid_t owner = 0;
};

/// The steps of `path`, last first, so that they can be taken from the back.
void PushPath(std::vector<Step>& steps, int& names, std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  // "dir/" and "dir/." name the directory itself.
  if (!path.empty() && (path.back() == '/' || path.ends_with("/."))) parts.emplace_back(".");
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    steps.push_back({Step::kName, std::string(*part), 0});
    ++names;
  }
  if (path.starts_with('/')) steps.push_back({Step::kRoot, {}, 0});
}

std::string Join(const std::string& directory, std::string_view name) {
  return PathInDirectory(directory, std::string(name));
}

bool OnProcFs(int fd) {
  struct statfs info {};
  return sys.fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool RefusesWriting(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

}  // namespace

bool IsSharedDirectory(mode_t mode, uid_t owner) {
  return (mode & (S_IWGRP | S_IWOTH)) != 0 || (owner != sys.geteuid() && owner != 0);
}

PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final) {
  PathWalk walk;
  const auto fail = [&walk](int error) {
    walk.file = File();
    walk.error = error;
    return std::move(walk);
  };
  if (path.empty()) return fail(ENOENT);

  File directory(sys.openat(startDirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory.is_open()) return fail(errno);
  std::string directoryPath = ".";
  std::vector<Step> steps;
  int names = 0;  // kName steps still to take
  int links = 0;
  PushPath(steps, names, path);

  while (!steps.empty()) {
    Step step = std::move(steps.back());
    steps.pop_back();
    if (step.kind == Step::kRoot) {
      directory = File(sys.openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
      if (!directory.is_open()) return fail(errno);
      directoryPath.assign(1, '/');
      continue;
    }
    if (step.kind == Step::kCheckOwner) {
      struct stat reached {};
      const int fd = walk.file.is_open() ? walk.file.fd() : directory.fd();
      if (sys.fstat(fd, &reached) != 0) return fail(errno);
      if (reached.st_uid != step.owner) {
        walk.foreignLink = true;
        return fail(EACCES);
      }
      continue;
    }

    const bool last = --names == 0;
    if (step.name == "." || step.name == "..") {
      if (last) return fail(EISDIR);
      directory =
          File(sys.openat(directory.fd(), step.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
      if (!directory.is_open()) return fail(errno);
      directoryPath = Join(directoryPath, step.name);
      continue;
    }

    struct stat seen {};
    const bool exists =
        sys.fstatat(directory.fd(), step.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && (errno != ENOENT || !last || !final.create)) return fail(errno);

    if (exists && S_ISLNK(seen.st_mode)) {
      if (++links > kMaxLinks) return fail(ELOOP);
      struct stat where {};
      if (sys.fstat(directory.fd(), &where) != 0) return fail(errno);
      const bool shared = IsSharedDirectory(where.st_mode, where.st_uid);
      if (OnProcFs(directory.fd())) {
        // The descriptors in /proc lead to pipes, terminals and deleted
        // files that no path reaches: only the kernel can follow them.
        if (!last) {
          directory = File(
              sys.openat(directory.fd(), step.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
          if (!directory.is_open()) return fail(errno);
          directoryPath = Join(directoryPath, step.name);
          continue;
        }
        walk.file = File(sys.openat(directory.fd(), step.name.c_str(),
                                    final.access | O_NONBLOCK | O_CLOEXEC, 0));
        if (!walk.file.is_open()) return fail(errno);
        walk.name = step.name;
        walk.directoryShared = shared;
        continue;
      }
      std::vector<char> target(static_cast<std::size_t>(seen.st_size > 0 ? seen.st_size : 255) + 1);
      const ssize_t length =
          sys.readlinkat(directory.fd(), step.name.c_str(), target.data(), target.size());
      if (length < 0) return fail(errno);
      if (length == 0) return fail(ENOENT);
      if (last && shared) walk.throughSharedLink = true;
      // Checked once the link's target has been reached, whatever further
      // links led there.
      if (shared && seen.st_uid != sys.geteuid()) {
        steps.push_back({Step::kCheckOwner, {}, seen.st_uid});
      }
      PushPath(steps, names, std::string_view(target.data(), static_cast<std::size_t>(length)));
      continue;
    }

    if (!last) {
      directory = File(sys.openat(directory.fd(), step.name.c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
      if (!directory.is_open()) return fail(errno);
      directoryPath = Join(directoryPath, step.name);
      continue;
    }

    // The last name: opened without following a link that appears meanwhile.
    struct stat where {};
    if (sys.fstat(directory.fd(), &where) != 0) return fail(errno);
    walk.directoryShared = IsSharedDirectory(where.st_mode, where.st_uid);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (!exists) {
      // Never through a link of a shared directory: that would follow a
      // link that leads nowhere yet.
      if (walk.throughSharedLink) return fail(EEXIST);
      const int exclusive = walk.directoryShared ? O_EXCL : 0;
      walk.file = File(sys.openat(directory.fd(), step.name.c_str(),
                                  final.access | O_CREAT | exclusive | flags, 0666));
      if (!walk.file.is_open()) return fail(errno);
      walk.created = true;
    } else {
      walk.file = File(sys.openat(directory.fd(), step.name.c_str(), final.access | flags, 0));
      if (!walk.file.is_open() && final.readOnlyFallback && RefusesWriting(errno)) {
        walk.writeError = errno;
        walk.file = File(sys.openat(directory.fd(), step.name.c_str(), O_RDONLY | flags, 0));
      }
      if (!walk.file.is_open()) return fail(errno);
      struct stat opened {};
      if (sys.fstat(walk.file.fd(), &opened) != 0) return fail(errno);
      // Replaced between the look and the opening: not what was looked at.
      if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return fail(ESTALE);
    }
    walk.name = step.name;
  }
  if (!walk.file.is_open()) return fail(ENOENT);
  walk.directory = std::move(directory);
  walk.directoryPath = directoryPath;
  walk.error = 0;
  return walk;
}

}  // namespace vukro
