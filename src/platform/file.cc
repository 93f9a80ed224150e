// The loops of File, the same on every system: a read or write goes on
// until it is complete or the file ends, and what a short transfer means.
#include "platform/file.h"

#include "platform/file_system.h"
#include "platform/io_error.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// A default-constructed, moved-from, released or closed File holds -1, so using it ends here with
// error 103 before any system call is made.
void RequireOpen(int fd, Here where) {
  if (fd < 0) ThrowIoNumber(kFileNotOpen, where);
}

/// Throws for `error` if there is one.
void Check(std::error_code error, Here where) {
  if (error) ThrowSystemError(error, where);
}

}  // namespace

std::error_code WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const Transfer put = WriteOnce(fd, data.data(), data.size());
    if (put.error) return put.error;
    // A write that takes nothing and reports no error would repeat forever, so it counts as a full
    // disk.
    if (put.count == 0) return SystemErrorFor(std::errc::no_space_on_device);
    data.remove_prefix(put.count);
  }
  return {};
}

std::size_t File::ReadSome(void* data, std::size_t size, Here where) {
  RequireOpen(fd_, where);
  // One read only: a count below `size` need not mean the end of the file, only 0 does.
  const Transfer got = ReadOnce(fd_, data, size);
  Check(got.error, where);
  return got.count;
}

std::size_t File::ReadAt(void* data, std::size_t size, off_t offset, Here where) {
  RequireOpen(fd_, where);
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // With size 10 at offset 100, a first read of 4 bytes is followed by one for 6 bytes at 104.
    const Transfer got =
        ReadOnceAt(fd_, bytes + done, size - done, offset + static_cast<off_t>(done));
    Check(got.error, where);
    if (got.count == 0) break;
    done += got.count;
  }
  return done;
}

void File::WriteAll(const void* data, std::size_t size, Here where) {
  RequireOpen(fd_, where);
  Check(WriteFully(fd_, {static_cast<const char*>(data), size}), where);
}

void File::WriteAt(const void* data, std::size_t size, off_t offset, Here where) {
  RequireOpen(fd_, where);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const Transfer put = WriteOnceAt(fd_, bytes, size, offset);
    Check(put.error, where);
    // Reports 101 as a full disk does in WriteAll, but with an empty system error code.
    if (put.count == 0) ThrowIoNumber(kIncompleteWrite, where);
    bytes += put.count;
    offset += static_cast<off_t>(put.count);
    size -= put.count;
  }
}

void File::Truncate(Here where) {
  Resize(0, where);
  // Resize leaves the position alone; without this, the next WriteAll could start beyond the new
  // end.
  Seek(0, where);
}

void File::Resize(off_t size, Here where) {
  RequireOpen(fd_, where);
  Check(ResizeFile(fd_, size), where);
}

off_t File::Size(Here where) const {
  RequireOpen(fd_, where);
  off_t size = 0;
  Check(SizeOfFile(fd_, size), where);
  return size;
}

void File::Seek(off_t offset, Here where) {
  RequireOpen(fd_, where);
  Check(SeekFile(fd_, offset), where);
}

void File::Sync(Here where) {
  RequireOpen(fd_, where);
  Check(SyncFile(fd_), where);
}

void File::Close(Here where) {
  RequireOpen(fd_, where);
  // Release sets fd_ to -1 first, so even when closing fails and Check throws, the destructor
  // cannot close the same number again.
  Check(CloseFile(Release()), where);
}

bool File::CloseQuietly() {
  if (fd_ < 0) return false;
  return !CloseFile(Release());
}

}  // namespace vukro
