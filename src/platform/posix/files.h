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

}  // namespace vukro
