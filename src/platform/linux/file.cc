#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/linux/system_calls.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

/// The transfer of a read or write call's result, made again while a
/// signal interrupts it.
template <typename Call>
Transfer Transferred(const Call& call) {
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return {static_cast<std::size_t>(moved), {}};
    if (errno != EINTR) return {0, LastSystemError()};
  }
}

/// The error when `result` tells of a failure, else none.
std::error_code ErrorOf(int result) { return result == 0 ? std::error_code() : LastSystemError(); }

}  // namespace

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

std::error_code ResizeFile(int fd, off_t size) { return ErrorOf(sys.ftruncate(fd, size)); }

std::error_code SizeOfFile(int fd, off_t& size) {
  struct stat info {};
  if (sys.fstat(fd, &info) != 0) return LastSystemError();
  size = info.st_size;
  return {};
}

std::error_code SeekFile(int fd, off_t offset) {
  return sys.lseek(fd, offset, SEEK_SET) < 0 ? LastSystemError() : std::error_code();
}

std::error_code SyncFile(int fd) {
  // Pipes, terminals and /dev/null cannot be synced; that is no failure.
  if (sys.fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return LastSystemError();
  return {};
}

std::error_code CloseFile(int fd) {
  // Linux closes the descriptor even when the call is interrupted.
  if (sys.close(fd) != 0 && errno != EINTR) return LastSystemError();
  return {};
}

}  // namespace vukro
