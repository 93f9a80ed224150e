#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file.h"

namespace vukro {

/// How the last name of a walk is opened.
struct FinalOpening {
  /// O_RDONLY, O_WRONLY or O_RDWR; the walk adds O_NOFOLLOW, O_NONBLOCK and
  /// O_CLOEXEC itself.
  int access = 0;
  /// Where reading and writing is refused, open for reading only.
  bool readOnlyFallback = false;
  /// Create the file when the name does not exist.
  bool create = false;
};

/// What a walk of a path found and opened.
struct PathWalk {
  /// The file the path leads to, open (O_NONBLOCK still set); closed when
  /// the walk failed.
  File file;
  /// The errno of the failure; 0 when the file was opened.
  int error = 0;
  /// A symbolic link in a directory other users may write, owned by
  /// someone else, led to something its owner does not own.
  bool foreignLink = false;
  /// The directory the last name stands in (an O_PATH descriptor).
  File directory;
  /// The last name, within `directory`.
  std::string name;
  /// `directory` as a path, for messages.
  std::string directoryPath;
  /// Others than this user (and root) may create or remove names in `directory`.
  bool directoryShared = false;
  /// The last name was reached through a symbolic link in a shared directory.
  bool throughSharedLink = false;
  /// The file was created by this walk.
  bool created = false;
  /// Where reading and writing was refused: the errno; the file was then
  /// opened for reading only.
  int writeError = 0;
};

/// Follows `path` from `startDirFd` one name at a time, as the kernel would,
/// but by the program's own rules for symbolic links: a link in a shared
/// directory that belongs to someone else is followed only when what it
/// leads to belongs to the link's owner. Links in /proc (the descriptors of
/// /dev/stderr and the like) are left to the kernel, which alone can follow
/// them. The last name is opened as `final` says; a name that turns into a
/// link meanwhile is not followed.
PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final);

/// True for a directory that others than this user and root may change:
/// group or others may write to it (an ACL's mask shows in the group bits),
/// or it belongs to someone else.
bool IsSharedDirectory(mode_t mode, uid_t owner);

}  // namespace vukro
