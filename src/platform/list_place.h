#pragma once

#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/files.h"
#include "platform/path_walk.h"

namespace vukro {

/// Where the list was found at the start, and the one descriptor the run
/// holds of it: it is read, locked, copied over and leased through this
/// descriptor and no other.
struct ListPlace {
  /// The list, open for reading and, where allowed, writing; locked against
  /// other runs for as long as it is open.
  File file;
  /// The directory the list's name stands in, symbolic links followed (held
  /// open, so that no later change of a link or a path moves the run).
  File directory;
  /// The list's own name within `directory`; never a symbolic link.
  std::string name;
  /// The directory as a path, for messages: relative to where the run works.
  std::string directoryPath;
  /// Others may create or remove names in the list's directory.
  bool directoryShared = false;
  /// Why the list could not be opened for writing (the system's error);
  /// none when it was.
  std::error_code writeError;
  /// The list as it was opened.
  FileSnapshot asRead;
};

/// Why a list was refused.
enum class ListRefusal {
  kNone,
  kUnopenable,        ///< it does not exist, cannot be read or is no regular file
  kSharedLink,        ///< a link in a directory others may change stands on the way
  kOtherProcessLink,  ///< the way leads through another process's link in /proc
  kUntrustedFile,     ///< others may change its directory, and it is not the user's own
  kHardLinks,         ///< it has further names, and its directory is shared
  kPseudoFile,        ///< it lives on a kernel file system, not on a disk
  kBusy,              ///< another run holds it
  kLockedByOther,     ///< another program holds a lock on it (lockHolder tells which)
  kNoLocks,           ///< its file system cannot lock files
};

/// A list that was opened, or why not.
struct ListOpening {
  ListPlace place;
  ListRefusal refusal = ListRefusal::kNone;
  /// With kLockedByOther: the process number of the lock's holder, where the
  /// system tells it (a classic lock); 0 where it does not.
  long lockHolder = 0;
};

/// The refusal of a list for the walk's refusal `why`.
ListRefusal ListRefusalOf(WalkRefusal why);

/// Follows `name` from `dirFd` to the list by the walk's rules (WalkPath),
/// opens it once for reading and writing (for reading only where writing is
/// refused), locks it against other runs, and checks that it is a regular
/// file on a disk that the name still leads to. Opening never blocks.
ListOpening OpenList(int dirFd, const std::string& name);

/// True when the list's name still leads to the file that was read, with
/// the size and modification time it had then. Throws IoError where the name
/// cannot be looked at.
bool StillAsRead(const ListPlace& place);

}  // namespace vukro
