#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"
#include "platform/posix/system_calls.h"

namespace vukro {

int WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = sys.write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::size_t File::ReadSome(void* data, std::size_t size, Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  for (;;) {
    const ssize_t got = sys.read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowErrno(errno, where);
  }
}

std::size_t File::ReadAt(void* data, std::size_t size, off_t offset, Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        sys.pread(fd_, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, where);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::WriteAll(const void* data, std::size_t size, Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  const int err = WriteFully(fd_, {static_cast<const char*>(data), size});
  if (err != 0) ThrowErrno(err, where);
}

void File::WriteAt(const void* data, std::size_t size, off_t offset, Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = sys.pwrite(fd_, bytes, size, offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, where);
    }
    if (put == 0) ThrowIoNumber(kIncompleteWrite, where);
    bytes += put;
    offset += put;
    size -= static_cast<std::size_t>(put);
  }
}

void File::Truncate(Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  if (sys.ftruncate(fd_, 0) != 0) ThrowErrno(errno, where);
  Seek(0, where);
}

off_t File::Size(Here where) const {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  struct stat info {};
  if (sys.fstat(fd_, &info) != 0) ThrowErrno(errno, where);
  return info.st_size;
}

void File::Seek(off_t offset, Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  if (::lseek(fd_, offset, SEEK_SET) < 0) ThrowErrno(errno, where);
}

void File::Sync(Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  // Pipes, terminals and /dev/null cannot be synced; that is no failure.
  if (sys.fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno, where);
}

void File::Close(Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  const int fd = Release();
  if (sys.close(fd) != 0 && errno != EINTR) ThrowErrno(errno, where);
}

bool File::CloseQuietly() {
  if (fd_ < 0) return false;
  return sys.close(Release()) == 0;
}

}  // namespace vukro
