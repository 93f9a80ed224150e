#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>

#include "platform/list_place_system.h"
#include "platform/posix/files.h"
#include "platform/posix/system_calls.h"

namespace vukro {

ListRefusal RefusalOfUnopenedList(const PathWalk& walk) {
  // Another run's lease on the list makes a non-blocking opening fail.
  return walk.error == EWOULDBLOCK ? ListRefusal::kBusy : ListRefusal::kUnopenable;
}

bool ReadyList(PathWalk& walk) {
  if (!MakeBlocking(walk.file.fd())) return false;
  // An append-only or immutable list keeps its content whoever writes it.
  int flags = 0;
  if (walk.writeError == 0 && sys.ioctl(walk.file.fd(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    walk.writeError = EPERM;
  }
  return true;
}

ListRefusal LockList(const File& list, bool writable) {
  // A lock of the open file description, which no other descriptor of this
  // process shares.
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (sys.fcntlLock(list.fd(), F_OFD_SETLK, &lock) == 0) return ListRefusal::kNone;
  if (errno == EAGAIN || errno == EACCES) return ListRefusal::kBusy;
  if (errno == ENOLCK) return ListRefusal::kNoLocks;
  return ListRefusal::kUnopenable;
}

std::string NameAsStored(const File& /*list*/, const std::string& name) { return name; }

}  // namespace vukro
