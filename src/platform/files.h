#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/path_walk.h"

namespace vukro {

/// Which file on disk a name or descriptor reaches, whatever path, symbolic
/// link or hard link led there.
struct FileId {
  std::uint64_t device = 0;  // wide enough for a Windows volume serial and file index too
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// True when two times of a file are the same to the nanosecond.
inline bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// What a file was when it was looked at: which file, its size, the times
/// of its last change of content and of its last change at all, and how
/// many names it has.
struct FileSnapshot {
  FileId id;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::uint64_t links = 0;
  /// Same file, same size, same content time: nothing was written meanwhile.
  bool SameContent(const FileSnapshot& other) const {
    return id == other.id && size == other.size && SameTime(mtime, other.mtime);
  }
  /// Same size, same change time: nothing at all was done to the file
  /// meanwhile, not even a write too recent for the content time to show.
  bool Untouched(const FileSnapshot& other) const {
    return size == other.size && SameTime(ctime, other.ctime);
  }
};

/// The directory descriptor that stands for the working directory, as
/// relative names are taken from it.
inline constexpr int kWorkingDirectory = -100;

/// The file behind an open descriptor.
std::optional<FileId> IdOf(const File& file);

/// What the open `file` is now; nothing when the system cannot tell.
std::optional<FileSnapshot> SnapshotOf(const File& file);

/// What `name` in `dirFd` is now, looked at as itself (a link as the link,
/// not what it leads to); nothing when it cannot be looked at.
std::optional<FileSnapshot> SnapshotOfName(int dirFd, const std::string& name);

/// True when `name` in `dirFd`, looked at as itself, leads to the file
/// `file` is open on.
bool NameLeadsTo(int dirFd, const std::string& name, const File& file);

/// A second descriptor of what `fd` is open on (standard output, say), not
/// inherited by programs this one starts; closed when that fails.
File DuplicateDescriptor(int fd);

/// True when `file` lives on a kernel file system (proc, sysfs and the
/// like) rather than on a disk: writing there changes the system, not a file.
bool IsPseudoFile(const File& file);

/// Why a scratch file was refused, where the run has more to say than that
/// it could not be opened or created.
enum class ScratchRefusal {
  kNone,
  kNoLocks,       ///< the file system cannot lock files
  kBusy,          ///< another run holds the locked file: it works in this directory now
  kForeignOwner,  ///< a file of another user (foreignOwner) has the name
};

/// A scratch file that could be opened, or why not.
struct ScratchOpening {
  File file;
  /// The system's error when the file could not be opened or taken.
  std::error_code error;
  ScratchRefusal refusal = ScratchRefusal::kNone;
  /// The name the file has in its directory: the name asked for, another
  /// one nobody could know beforehand, or none at all (empty).
  std::string name;
  /// Where a file of another user had the name: that user's name (or
  /// number).
  std::string foreignOwner;
};

/// Opens or creates `name` (mode 0600) for reading and writing. In a
/// directory that others may change, the file is made anew where nobody
/// else can find it by a name known beforehand (unnamed where the file
/// system allows), so that nothing planted there can stop or steer a run.
/// Elsewhere an existing file is taken only when it is a regular file of the
/// effective user with no other name, and is then left untouched if it
/// cannot be taken; with `lock`, also takes an exclusive lock held until the
/// file is closed, and refuses a file another run holds (kBusy). Does
/// not empty the file. A file this call created and then could not take is
/// removed again.
ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock);

/// Removes `name` from `dirFd` if it still leads to `file`; a name that is
/// gone already, or that leads to another file now, is left as it is. Gives
/// the system's error of a removal, or of a look at the name, that failed,
/// else none.
std::error_code RemoveIfStillLeadsTo(int dirFd, const char* name, const File& file);

/// A log that was opened, or why not: a closed file with no refusal could
/// not be opened or created.
struct LogOpening {
  File file;
  WalkRefusal refusal = WalkRefusal::kNone;
};

/// Opens or creates the log `name` for writing by the walk's rules
/// (WalkPath), without emptying it and without blocking on a FIFO that
/// nobody reads. A missing log is created anew, never through a link; in a
/// directory others may change, an existing one must be a regular file with
/// no other name that nobody else can have moved there.
LogOpening OpenLog(int dirFd, const std::string& name);

/// Empties `file` if it is a regular file (devices and pipes are left as
/// they are); false when emptying fails.
bool EmptyIfRegular(File& file);

}  // namespace vukro
