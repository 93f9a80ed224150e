#include "platform/list_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/path_walk.h"
#include "platform/posix/system_calls.h"

namespace vukro {
namespace {

// A list replaced between its opening and its lock is opened again.
constexpr int kOpenAttempts = 3;

FileSnapshot SnapshotFrom(const struct stat& info) {
  return FileSnapshot{FileId{info.st_dev, info.st_ino}, info.st_size, info.st_mtim, info.st_ctim};
}

/// Locks the list against every other run, by any name: a lock of the open
/// file description, which no other descriptor of this process shares.
ListRefusal LockList(const File& file, bool writable) {
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (sys.fcntlLock(file.fd(), F_OFD_SETLK, &lock) == 0) return ListRefusal::kNone;
  if (errno == EAGAIN || errno == EACCES) return ListRefusal::kBusy;
  if (errno == ENOLCK) return ListRefusal::kNoLocks;
  return ListRefusal::kUnopenable;
}

/// One attempt at OpenList; `replaced` is set when the name led elsewhere
/// once the file was opened or locked.
ListOpening OpenOnce(int dirFd, const std::string& name, bool& replaced) {
  ListOpening opening;
  const auto refuse = [&opening](ListRefusal why) {
    opening.place = ListPlace();
    opening.refusal = why;
    return std::move(opening);
  };
  PathWalk walk = WalkPath(dirFd, name, {.access = O_RDWR, .readOnlyFallback = true});
  if (walk.foreignLink) return refuse(ListRefusal::kForeignLink);
  // Replaced between the look at its name and its opening: looked at anew.
  if (walk.error == ESTALE) {
    replaced = true;
    return refuse(ListRefusal::kUnopenable);
  }
  // Another run's lease on the list makes a non-blocking opening fail.
  if (walk.error == EWOULDBLOCK) return refuse(ListRefusal::kBusy);
  if (!walk.file.is_open()) return refuse(ListRefusal::kUnopenable);
  struct stat info {};
  if (sys.fstat(walk.file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return refuse(ListRefusal::kUnopenable);
  }
  if (IsPseudoFile(walk.file)) return refuse(ListRefusal::kPseudoFile);
  const int flags = sys.fcntlInt(walk.file.fd(), F_GETFL, 0);
  if (flags < 0 || sys.fcntlInt(walk.file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(ListRefusal::kUnopenable);
  }
  if (const ListRefusal locked = LockList(walk.file, walk.writeError == 0);
      locked != ListRefusal::kNone) {
    return refuse(locked);
  }
  // The lock counts only for the file the name leads to now.
  struct stat now {};
  if (sys.fstatat(walk.directory.fd(), walk.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    replaced = true;
    return refuse(ListRefusal::kBusy);
  }
  if (walk.directoryShared && info.st_nlink > 1) return refuse(ListRefusal::kHardLinks);

  ListPlace& place = opening.place;
  place.file = std::move(walk.file);
  place.directory = std::move(walk.directory);
  place.name = std::move(walk.name);
  place.directoryPath = std::move(walk.directoryPath);
  place.directoryShared = walk.directoryShared;
  place.writeError = walk.writeError;
  place.asRead = SnapshotFrom(info);
  return opening;
}

}  // namespace

ListOpening OpenList(int dirFd, const std::string& name) {
  ListOpening opening;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    opening = OpenOnce(dirFd, name, replaced);
    if (!replaced) return opening;
  }
  opening.refusal = ListRefusal::kUnopenable;
  return opening;
}

bool StillAsRead(const ListPlace& place) {
  struct stat now {};
  if (sys.fstatat(place.directory.fd(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return place.asRead.SameContent(SnapshotFrom(now));
}

}  // namespace vukro
