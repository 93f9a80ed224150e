#pragma once

// What POSIX tells of files, in the program's terms, for the Linux twins.

#include <sys/stat.h>

#include "platform/files.h"

namespace vukro {

/// The file `info` describes.
FileId FileIdOf(const struct stat& info);

/// The snapshot of the file `info` describes.
FileSnapshot SnapshotFrom(const struct stat& info);

/// Drops O_NONBLOCK again after an opening that must not hang.
bool MakeBlocking(int fd);

/// Opens again, with `flags`, the file that `held` (an O_PATH descriptor) is
/// on, through /proc/self/fd, which looks up no name; without /proc, root
/// opens it by its file handle, on the mount of the directory `dirFd` it was
/// found in. Closed, with errno telling why, when neither serves (ENOENT
/// where there is no /proc).
File ReopenHeld(const File& held, int dirFd, int flags);

/// Opens `name` in `dirFd` with `access` (O_RDONLY or O_RDWR, non-blocking)
/// if it is a regular file: held as itself first, so that no link is
/// followed and no device or FIFO is ever opened, then that very file
/// opened. Closed otherwise, with errno telling why (EACCES for anything but
/// a failed opening).
File OpenRegularAsLooked(int dirFd, const char* name, int access);

}  // namespace vukro
