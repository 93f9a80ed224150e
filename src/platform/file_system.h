#pragma once

// The calls of File and WriteFully that each system makes in its own way
// (posix/file.cc, win32/file.cc). The loops around them, and what a short
// or empty transfer means, are the same everywhere (file.cc).

#include <sys/types.h>

#include <cstddef>

namespace vukro {

/// What one read or write call moved, or why it failed.
struct Transfer {
  /// The bytes moved; 0 at the end of the file, or where a write took nothing.
  std::size_t count = 0;
  /// The system's error code of the failure (see ThrowSystemError), or 0.
  int error = 0;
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

/// The error code that stands for a write the file took nothing of: a full
/// disk, in this system's words.
extern const int kNothingWritten;

/// Makes the file `size` bytes long; 0 or the system's error code.
int ResizeFile(int fd, off_t size);
/// The file's size in bytes (0 for a pipe or terminal); 0 or the error code.
int SizeOfFile(int fd, off_t& size);
/// Moves the position to `offset`; 0 or the error code.
int SeekFile(int fd, off_t offset);
/// Writes the file's data to the disk; 0 also where there is nothing to
/// write (a pipe, a terminal, a device); else the error code.
int SyncFile(int fd);
/// Closes `fd`; 0 once it is closed, else the error code.
int CloseFile(int fd);

}  // namespace vukro
