#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/posix_file.h"

namespace vukro {

/// What a file was when it was looked at: which file, its size and the time
/// of its last change of content.
struct FileSnapshot {
  FileId id;
  off_t size = 0;
  timespec mtime{};
};

/// The file behind an open descriptor as it is now; nothing if it cannot be
/// asked.
std::optional<FileSnapshot> SnapshotOf(int fd);

/// Where the list was found at the start: its directory (held open, so that
/// no later change of a link or a path moves the run elsewhere), its name
/// there and what it was when it was read.
struct ListPlace {
  /// The directory the list's name stands in, symbolic links followed.
  PosixFile directory;
  /// The list's own name within `directory`; never a symbolic link.
  std::string name;
  /// The directory as a path, for messages: relative to where the run works.
  std::string directoryPath;
  /// A descriptor of the list that was read, for its metadata.
  PosixFile handle;
  /// The list as it was opened.
  FileSnapshot asRead;
};

/// Follows the symbolic links `name` ends in, once, opens the directory the
/// last one leads to and the regular file in it for reading. A name that
/// does not open, or that is a directory, FIFO or device, gives a closed
/// file and leaves `place` as it was; opening never blocks.
PosixFile OpenList(int dirFd, const std::string& name, ListPlace& place);

/// True when the list's name still leads to the file that was read, with
/// the size and modification time it had then.
bool StillAsRead(const ListPlace& place);

}  // namespace vukro
