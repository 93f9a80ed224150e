#pragma once

#include <string>
#include <string_view>
#include <system_error>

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
  /// A FIFO or a device may be opened (the log: /dev/null, a terminal), but
  /// only where nobody else can have put it: in a directory that is not
  /// shared, or behind one of this process's own descriptors.
  bool devices = false;
};

/// Why a walk refused a path by the program's own rules.
enum class WalkRefusal {
  kNone,
  /// A symbolic link (or junction) in a directory others may change: such a
  /// link is never followed, whoever owns it.
  kSharedLink,
  /// One of the kernel's links into another process (/proc/<pid>/cwd).
  kOtherProcessLink,
  /// The last name is no regular file: a directory, a FIFO, a device.
  kNotRegular,
  /// The last name lies on a kernel file system (proc, sysfs, mqueue and the
  /// like), where opening or creating a file changes the system.
  kPseudoFile,
  /// In a shared directory, a file with further names.
  kHardLinks,
  /// In a shared directory, a file that belongs neither to this user nor to
  /// the directory's owner, and that the directory's group may not write:
  /// whoever may change the directory could have moved it there.
  kUntrustedFile,
};

/// What a walk of a path found and opened.
struct PathWalk {
  /// The file the path leads to, open (on POSIX still non-blocking); closed
  /// when the walk failed.
  File file;
  /// The system's error of the failure; none when the file was opened.
  std::error_code error;
  /// The last name led to another file once it was opened than when it was
  /// looked at: somebody replaced it meanwhile.
  bool replaced = false;
  /// Why the rules refused the path; kNone when they did not.
  WalkRefusal refusal = WalkRefusal::kNone;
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
  /// The file was created by this walk.
  bool created = false;
  /// Where reading and writing was refused: the system's error; the file
  /// was then opened for reading only.
  std::error_code writeError;
};

/// Follows `path` from `startDirFd` one name at a time, as the system would,
/// but by the program's own rules: a link in a directory others may change
/// is never followed, whoever owns it; the kernel's links into processes
/// are followed only into this one; at most 40 links are followed. Each
/// name is judged by what it is once held, never by a second look at the
/// name. The last name must be a regular file (or, with `final.devices`, a
/// device where nobody else can have put it); in a shared directory a file
/// to be written must have one name and belong to this user, to the
/// directory's owner or writably to its group. It is opened as `final`
/// says, as the very file that was judged; a missing one is created, only
/// as a new file.
PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final);

}  // namespace vukro
