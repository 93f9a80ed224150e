#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix/system_calls.h"

namespace vukro {
namespace {

/// The transfer of a read or write call's result, made again while a
/// signal interrupts it.
template <typename Call>
Transfer Transferred(const Call& call) {
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return {static_cast<std::size_t>(moved), 0};
    if (errno != EINTR) return {0, errno};
  }
}

/// 0, or errno when `result` tells of a failure.
int ErrorOf(int result) { return result == 0 ? 0 : errno; }

}  // namespace

const int kNothingWritten = ENOSPC;

Transfer ReadOnce(int fd, void* data, std::size_t size) {
  return Transferred([&] { return sys.read(fd, data, size); });
}

Transfer ReadOnceAt(int fd, void* data, std::size_t size, off_t offset) {
  return Transferred([&] { return sys.pread(fd, data, size, offset); });
}

Transfer WriteOnce(int fd, const void* data, std::size_t size) {
  return Transferred([&] { return sys.write(fd, data, size); });
}

Transfer WriteOnceAt(int fd, const void* data, std::size_t size, off_t offset) {
  return Transferred([&] { return sys.pwrite(fd, data, size, offset); });
}

int ResizeFile(int fd, off_t size) { return ErrorOf(sys.ftruncate(fd, size)); }

int SizeOfFile(int fd, off_t& size) {
  struct stat info {};
  if (sys.fstat(fd, &info) != 0) return errno;
  size = info.st_size;
  return 0;
}

int SeekFile(int fd, off_t offset) { return ::lseek(fd, offset, SEEK_SET) < 0 ? errno : 0; }

int SyncFile(int fd) {
  // Pipes, terminals and /dev/null cannot be synced; that is no failure.
  if (sys.fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

int CloseFile(int fd) {
  // Linux closes the descriptor even when the call is interrupted.
  if (sys.close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace vukro
