#pragma once

// What POSIX tells of files, in the program's terms, for the POSIX twins.

#include <sys/stat.h>

#include "platform/files.h"

namespace vukro {

/// The file `info` describes.
FileId FileIdOf(const struct stat& info);

/// The snapshot of the file `info` describes.
FileSnapshot SnapshotFrom(const struct stat& info);

/// Drops O_NONBLOCK again after an opening that must not hang.
bool MakeBlocking(int fd);

/// Opens `name` in `dirFd` with `access` (O_RDONLY or O_RDWR, non-blocking)
/// if it is a regular file: looked at first, so that no device or FIFO is
/// ever opened, and checked again on what was opened. Closed otherwise, with
/// errno telling why (EACCES for anything but a failed opening).
File OpenRegularAsLooked(int dirFd, const char* name, int access);

}  // namespace vukro
