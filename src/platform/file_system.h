#pragma once

// The calls of File and WriteFully that each system makes in its own way
// (linux/file.cc, win32/file.cc). The loops around them, and what a short
// or empty transfer means, are the same everywhere (file.cc).

#include <sys/types.h>

#include <cstddef>
#include <system_error>

namespace vukro {

/// What one read or write call moved, or why it failed.
struct Transfer {
  /// The bytes moved; 0 at the end of the file, or where a write took nothing.
  std::size_t count = 0;
  /// The system's error of the failure; none when the call succeeded.
  std::error_code error;
};

/// One read of up to `size` bytes at the current position. An interrupted
/// call is made again; a pipe whose writer has gone has ended.
Transfer ReadOnce(int fd, void* data, std::size_t size);
/// One read of up to `size` bytes at `offset`.
Transfer ReadOnceAt(int fd, void* data, std::size_t size, off_t offset);
/// One write of up to `size` bytes at the current position; safe in a
/// signal handler.
Transfer WriteOnce(int fd, const void* data, std::size_t size);
/// One write of up to `size` bytes at `offset`.
Transfer WriteOnceAt(int fd, const void* data, std::size_t size, off_t offset);

// Each of the following gives the system's error, or none.

/// Makes the file `size` bytes long.
std::error_code ResizeFile(int fd, off_t size);
/// The file's size in bytes (0 for a pipe or terminal).
std::error_code SizeOfFile(int fd, off_t& size);
/// Moves the position to `offset`.
std::error_code SeekFile(int fd, off_t offset);
/// Writes the file's data to the disk; no error also where there is
/// nothing to write (a pipe, a terminal, a device).
std::error_code SyncFile(int fd);
/// Closes `fd`; no error once it is closed.
std::error_code CloseFile(int fd);

}  // namespace vukro
