#pragma once

#include <sys/types.h>

#include <cstddef>
#include <source_location>
#include <string_view>
#include <system_error>

namespace vukro {

using Here = std::source_location;

/// Writes all of `data` to descriptor `fd`, going on after short writes and
/// interruptions. Gives the system's error of the failure (a full disk's
/// when the descriptor took nothing), or none. Safe in a signal handler.
std::error_code WriteFully(int fd, std::string_view data);

/// Owns one file descriptor. Every operation that can fail throws IoError,
/// so a failure ends the run with the report. The operations are called
/// from all over the program: each takes its caller's line (`where`, left
/// to its default) as the failure's location, which names the failing
/// operation in the report.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.Release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      CloseQuietly();
      fd_ = other.Release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { CloseQuietly(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  /// Gives up ownership without closing.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  /// Reads up to `size` bytes at the current position; returns the count (0 at the end).
  std::size_t ReadSome(void* data, std::size_t size, Here where = Here::current());
  /// Reads up to `size` bytes at `offset`, retrying short reads until the end of the file.
  std::size_t ReadAt(void* data, std::size_t size, off_t offset, Here where = Here::current());
  /// Writes all of `size` bytes at the current position; a short write is error 101.
  void WriteAll(const void* data, std::size_t size, Here where = Here::current());
  /// Writes all of `size` bytes at `offset`.
  void WriteAt(const void* data, std::size_t size, off_t offset, Here where = Here::current());
  /// Empties the file and moves the position to its start.
  void Truncate(Here where = Here::current());
  /// Makes the file `size` bytes long, cutting off what lies beyond; the
  /// position stays.
  void Resize(off_t size, Here where = Here::current());
  /// The file's size in bytes.
  off_t Size(Here where = Here::current()) const;
  /// Moves the position to `offset`.
  void Seek(off_t offset, Here where = Here::current());
  /// Flushes the file's data to the disk.
  void Sync(Here where = Here::current());
  /// Closes the descriptor; error 103 when none is open.
  void Close(Here where = Here::current());
  /// Closes quietly; true when a descriptor was open and closed cleanly.
  bool CloseQuietly();

 private:
  int fd_ = -1;
};

}  // namespace vukro
