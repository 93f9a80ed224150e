#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/file.h"

namespace vukro {

/// How the last name of a walk is opened.
struct FinalOpening {
  /// GENERIC_READ, GENERIC_WRITE or both.
  DWORD access = GENERIC_READ;
  /// What others may do with the file while it is open.
  DWORD share = FILE_SHARE_READ;
  /// Where writing is refused, open for reading only.
  bool readOnlyFallback = false;
  /// Create the file when the name does not exist.
  bool create = false;
};

/// What a walk of a path found and opened.
struct PathWalk {
  /// The file the path leads to, open; closed when the walk failed.
  File file;
  /// The Windows error code of the failure; 0 when the file was opened.
  DWORD error = 0;
  /// A link or junction of another account, in a directory others may
  /// write, stood on the way.
  bool foreignLink = false;
  /// The path names a device (NUL, CON, "\\.\..."): nothing was walked or
  /// opened, and `devicePath` is what Windows opens.
  bool device = false;
  std::wstring devicePath;
  /// The directory the last name stands in, held so that nobody can rename
  /// or remove it meanwhile. Set once the walk reached the last name, even
  /// when opening that failed.
  File directory;
  /// The last name, within `directory`.
  std::string name;
  /// `directory` as a path, for messages: as the path gave it, or where
  /// links led.
  std::string directoryPath;
  /// Others than the trusted accounts may change the names in `directory`.
  bool directoryShared = false;
  /// The last name was reached through a link in a shared directory.
  bool throughSharedLink = false;
  /// The file was created by this walk.
  bool created = false;
  /// Where writing was refused: the Windows error code; the file was then
  /// opened for reading only.
  DWORD writeError = 0;
};

/// Follows `path` from `startDirFd` one name at a time, from the root of
/// its absolute form, by the program's own rules for links and junctions: in
/// a directory others may write, one that belongs to another account is not
/// followed. Links are followed by their targets, so that a link behind a
/// link is looked at too. The last name is opened as `final` says, as
/// itself: a link that appears there meanwhile is not followed.
PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final);

}  // namespace vukro
