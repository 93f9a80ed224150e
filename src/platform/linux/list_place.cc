#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>

#include "platform/linux/files.h"
#include "platform/linux/system_calls.h"
#include "platform/list_place_system.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

/// The byte a run locks: past the end of any list a run could read.
constexpr off_t kRunLockByte = off_t{1} << 62;

}  // namespace

ListRefusal RefusalOfUnopenedList(const PathWalk& walk) {
  // Another run's lease on the list makes a non-blocking opening fail.
  return walk.error == std::errc::operation_would_block ? ListRefusal::kBusy
                                                        : ListRefusal::kUnopenable;
}

bool ReadyList(PathWalk& walk) {
  if (!MakeBlocking(walk.file.fd())) return false;
  // An append-only or immutable list keeps its content whoever writes it.
  int flags = 0;
  if (!walk.writeError && sys.ioctl(walk.file.fd(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    walk.writeError = SystemError(EPERM);
  }
  return true;
}

ListLock LockList(const File& list, bool writable) {
  // A lock of the open file description, which no other descriptor of this
  // process shares, on one byte far past the end of any list: a run's lock
  // shows as that byte alone, anybody else's lock is told apart from it.
  // (Never flock: anyone who may read the list may take one.)
  const auto runByte = [writable] {
    struct flock lock {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kRunLockByte;
    lock.l_len = 1;
    return lock;
  };
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct flock lock = runByte();
    if (sys.fcntlLock(list.fd(), F_OFD_SETLK, &lock) == 0) return {};
    if (errno == ENOLCK) return {ListRefusal::kNoLocks};
    if (errno != EAGAIN && errno != EACCES) return {ListRefusal::kUnopenable};
    struct flock holder = runByte();
    if (sys.fcntlLock(list.fd(), F_OFD_GETLK, &holder) != 0) return {ListRefusal::kBusy};
    // Let go of meanwhile: asked again.
    if (holder.l_type == F_UNLCK) continue;
    if (holder.l_start == kRunLockByte && holder.l_len == 1) return {ListRefusal::kBusy};
    // A classic lock tells its process; an open file description's does not.
    return {ListRefusal::kLockedByOther, holder.l_pid > 0 ? static_cast<long>(holder.l_pid) : 0};
  }
  return {ListRefusal::kBusy};
}

std::string NameAsStored(const File& /*list*/, const std::string& name) { return name; }

}  // namespace vukro
