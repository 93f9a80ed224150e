#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace vukro {

/// What the last name of a walk is opened for.
enum class FileAccess { kRead, kWrite, kReadWrite };

/// How the last name of a walk is opened.
struct FinalOpening {
  FileAccess access = FileAccess::kRead;
  /// Where reading and writing is refused, open for reading only.
  bool readOnlyFallback = false;
  /// Create the file when the name does not exist.
  bool create = false;
  /// Others may rename the file, or another file take its name, while it is
  /// open (the list, which the new list replaces). Where the system keeps
  /// such names of open files (Windows), it is told so; elsewhere names
  /// never are kept.
  bool renamable = false;
};

/// What a walk of a path found and opened.
struct PathWalk {
  /// The file the path leads to, open (on POSIX still non-blocking); closed
  /// when the walk failed.
  File file;
  /// The system's error code of the failure (see ThrowSystemError); 0 when
  /// the file was opened.
  int error = 0;
  /// The last name led to another file once it was opened than when it was
  /// looked at: somebody replaced it meanwhile.
  bool replaced = false;
  /// A link in a directory others may write, of an owner the rules do not
  /// trust there, stood on the way.
  bool foreignLink = false;
  /// The directory the last name stands in, held open. Set once the walk
  /// reached the last name, even when opening that failed.
  File directory;
  /// The last name, within `directory`.
  std::string name;
  /// `directory` as a path, for messages: relative to where the walk began,
  /// or where links led.
  std::string directoryPath;
  /// Others than this user (and root, or the trusted accounts) may create
  /// or remove names in `directory`.
  bool directoryShared = false;
  /// The last name was reached through a link in a shared directory.
  bool throughSharedLink = false;
  /// The file was created by this walk.
  bool created = false;
  /// Where reading and writing was refused: the system's error code; the
  /// file was then opened for reading only.
  int writeError = 0;
};

/// Follows `path` from `startDirFd` one name at a time, as the system would,
/// but by the program's own rules for links: in a directory others may
/// write, a link of an owner the rules do not trust leads nowhere the rules
/// forbid (see the per-system link rules), a link is counted, and at most 40
/// are followed. The last name is opened as `final` says, as itself: a link
/// that appears there meanwhile is not followed, a missing file is never
/// created through a link of a shared directory, and in a shared directory
/// only a new file is created.
PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final);

}  // namespace vukro
