#pragma once

// What the replacement of a list asks of its system, and nothing more: one
// interface, which the real system implements through each system's twin
// (linux/ and win32/atomic_replace.cc) and a test implements in memory. The
// rules that decide on what it tells (atomic_replace.cc) talk to the system
// through it alone; an implementation changes nothing of the rules' state
// and throws nothing: it tells its system's error.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/damage_mark.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/list_place.h"
#include "platform/replace_decision.h"

namespace vukro {

/// What the new file could take of the list's owner, group, mode and
/// attributes.
struct KeptMetadata {
  bool ownerAndGroup = true;  ///< as ReplaceFacts::ownerAndGroupKept
  bool attributes = true;     ///< as ReplaceFacts::attributesKept
};

/// How putting the new file in the list's place ended.
enum class ReplaceEnd {
  kReplaced,  ///< the new file has the list's name
  kRefused,   ///< the system cannot do it here; both files are as they were
  kFailed,    ///< it failed with `error`, both files as they were
  /// It failed with `error`, and may have done part of its work: the list
  /// moved away, or the new file closed and taken by another (Windows'
  /// ReplaceFileW). What is left is for the rules to find out.
  kUncertain,
};

/// The end of ReplaceSystem::ReplaceList.
struct ReplaceResult {
  ReplaceEnd end = ReplaceEnd::kReplaced;
  std::error_code error;
};

/// A name looked at as itself: what it leads to, or why it could not be
/// looked at.
struct NameSnapshot {
  std::optional<FileSnapshot> snapshot;
  std::error_code error;
};

/// A kept copy, opened by its path to be judged.
struct KeptCopyOpening {
  File file;
  /// The system's error when it could not be opened.
  std::error_code error;
  /// The directory it stands in, while the file is open.
  File directory;
};

/// The system as the replacement of a list, its leftovers and its kept
/// copies meet it.
class ReplaceSystem {
 public:
  virtual ~ReplaceSystem() = default;

  // What files and names are.

  /// What the open `file` is now; nothing when the system cannot tell.
  virtual std::optional<FileSnapshot> Snapshot(const File& file) = 0;
  /// What `name` in `dirFd` is now, looked at as itself.
  virtual NameSnapshot SnapshotOfName(int dirFd, const std::string& name) = 0;
  /// True for a regular file on a disk.
  virtual bool IsRegular(const File& file) = 0;
  /// True when `file` belongs to this user (FilesSystem's OwnedByThisUser).
  virtual bool OwnedByThisUser(const File& file) = 0;
  /// True when others may rename this user's files in `dirFd`.
  virtual bool OthersMayRenameIn(int dirFd) = 0;
  /// `dirFd` as a full path; empty where the system cannot tell.
  virtual std::string FullPath(int dirFd) = 0;
  /// True when `error` says that a name is not there.
  virtual bool NameIsMissing(std::error_code error) = 0;

  // The names a run leaves.

  /// The names in `dirFd` that `wanted` accepts (atomic_replace_system.h).
  virtual std::vector<std::string> NamesIn(int dirFd,
                                           const std::function<bool(std::string_view)>& wanted) = 0;
  /// Opens `name` in `dirFd` as itself to look at it (OpenToLook).
  virtual File OpenToLook(int dirFd, const std::string& name, bool forRemoval) = 0;
  /// Opens the kept copy `path` from `dirFd` for reading by the walk's rules.
  virtual KeptCopyOpening OpenKeptCopy(int dirFd, const std::string& path) = 0;
  /// True when no living run holds `file` (HeldByNoRun).
  virtual bool HeldByNoRun(const File& file) = 0;
  /// True when an opening failed with `error` because a run holds the file.
  virtual bool HeldOpenElsewhere(std::error_code error) = 0;
  /// Removes `name` from `dirFd` while it leads to `file`: the system's
  /// error where the name could not be looked at or removed, or none.
  virtual std::error_code RemoveHeld(int dirFd, const std::string& name, const File& file) = 0;

  // The new file.

  /// What this system tells of the list in `place` and its directory before
  /// any pass; the facts it cannot tell stay as no obstacle.
  virtual ReplaceFacts FactsAtStart(const ListPlace& place) = 0;
  /// Creates the new file in `dirFd` without a name, held by this run: false
  /// where the system has no unnamed files there, or where it failed
  /// (`error`).
  virtual bool CreateUnnamed(int dirFd, File& file, std::error_code& error) = 0;
  /// Creates the new file `name` in `dirFd`, held by this run from the start.
  /// The system's error (std::errc::file_exists for a name that is taken),
  /// or none.
  virtual std::error_code CreateNamed(int dirFd, const std::string& name, File& file) = 0;
  /// Gives the open new file `file` the name `to` in `dirFd` in place of
  /// `from` (empty while it has none); never over a name that is taken.
  virtual std::error_code Rename(File& file, int dirFd, const std::string& from,
                                 const std::string& to) = 0;
  /// Gives `fresh` the owner, group, mode and attributes of `list`, as far as
  /// it can take them, and tells in `kept` what it took. The system's error
  /// where that could not even be tried, or none.
  virtual std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept) = 0;
  /// Writes `file`'s data to the disk.
  virtual std::error_code Sync(const File& file) = 0;
  /// Writes the entries of `dirFd` to the disk; a file system that cannot
  /// is no failure.
  virtual std::error_code SyncDirectory(int dirFd) = 0;

  // The list's place.

  /// Puts the new file `name` in `dirFd`, open as `fresh`, in the place of
  /// the list in `place`. May close `fresh` (the system opens it itself).
  virtual ReplaceResult ReplaceList(const ListPlace& place, int dirFd, const std::string& name,
                                    File& fresh) = 0;
  /// Opens the new file `name` in `dirFd` again, for reading and writing;
  /// closed when it cannot.
  virtual File OpenNewFileAgain(int dirFd, const std::string& name) = 0;
  /// Gives the new file `name` in `dirFd` the name of the list in `place`,
  /// which leads nowhere now; to the disk before it returns.
  virtual std::error_code MoveToListsName(int dirFd, const std::string& name,
                                          const ListPlace& place) = 0;
  /// Keeps other programs from writing `list` until LetWritersIn, where the
  /// system can; true when it did.
  virtual bool HoldOffWriters(const File& list) = 0;
  /// Ends what HoldOffWriters began.
  virtual void LetWritersIn(const File& list) = 0;

  // The mark of a copy in place (damage_mark.h).

  /// The mark on `list`, if any.
  virtual std::optional<DamageMark> FindMark(const File& list) = 0;
  /// Marks `list` as being copied over, with the new list kept at `keptPath`.
  virtual std::error_code SetMark(const File& list, const std::string& keptPath,
                                  DamageMark& mark) = 0;
  /// Takes `mark` off `list` again.
  virtual void ClearMark(const File& list, const DamageMark& mark) = 0;
};

/// The system this program runs on.
ReplaceSystem& ThisSystemReplaces();

}  // namespace vukro
