#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/list_place.h"
#include "platform/process.h"
#include "platform/replace_decision.h"
#include "platform/replace_system.h"

namespace vukro {

/// A failure while the new list was being copied over the old one in place:
/// the list may hold parts of both, and the complete new list was kept.
/// The copy's break hold stays held, for the report of this failure.
class PartialRewrite : public IoError {
 public:
  PartialRewrite(const IoError& cause, std::string keptPath)
      : IoError(cause), keptPath_(std::move(keptPath)) {}
  /// The full path of the complete new list.
  const std::string& keptPath() const { return keptPath_; }

 private:
  std::string keptPath_;
};

/// How the new list's commit ended.
enum class CommitOutcome {
  kReplaced,     ///< the new list is in the list's place
  kListChanged,  ///< the list changed before the new one went in; it is left as it became
  /// Somebody wrote to the list while the new one was copied over it: the
  /// complete new list is kept (keptPath), and the copy's break hold stays
  /// held, for the report of this ending.
  kChangedDuringCopy,
};

/// The new content of the list, written to a new file first. Where a rename
/// serves, the new file is renamed over the list, so that the list always
/// holds its old or its complete new content. Where it cannot (further hard
/// links, a directory the user may not write, an append-only or shared
/// sticky directory, a list that is a mount point, an owner, group or
/// attribute the new file cannot take), the complete, synced new file is
/// kept under a name of its own and copied over the list in place.
///
/// Each failure is located where it is found, in these files, so that the
/// report tells the failing step whoever called.
class FileReplacement {
 public:
  /// Finds out, before any pass, how the list in `place` can be rewritten,
  /// removes what runs that died left, and creates the empty new file: an
  /// unnamed one where the file system allows it. Error 5 when the list
  /// cannot be written at all. `workDirFd` is where the run works; `system`
  /// what every step asks.
  FileReplacement(ListPlace& place, int workDirFd, ReplaceSystem& system = ThisSystemReplaces());
  /// Removes the new file unless it took the list's place or must be kept.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// The new file, open for reading and writing.
  File& file() { return file_; }

  /// Checks that the list is still the file that was read, gives the
  /// complete new file the list's owner, group, mode and attributes, syncs
  /// it and puts it in the list's place. A copy in place holds `breaks` from
  /// its first change to the list, and releases them where it ends whole or
  /// leaves the list as it became. Throws PartialRewrite when an in-place
  /// copy failed once begun.
  CommitOutcome Commit(BreakHold& breaks);

  /// Where the complete new list was kept: its full path where the system
  /// tells it.
  const std::string& keptPath() const { return keptPath_; }

 private:
  void PlaceNewFile(int workDirFd);
  void CreateNewFile();
  void NameUnnamedFile();
  bool RenameIntoPlace();
  void KeepNewFile();
  /// Removes the kept copy again; the system's error, with the copy still
  /// kept, or none.
  std::error_code DropKeptFile();
  /// True when the list's name still leads to the file that was read, as it
  /// was read; throws when the name cannot even be looked at.
  bool ListStillAsRead();
  CommitOutcome CopyInPlace(BreakHold& breaks);

  ReplaceSystem& system_;
  ListPlace& place_;
  ReplaceFacts facts_;      // what is known of the list and the new file so far
  int newDirFd_ = -1;       // the directory the new file is in
  std::string newDirPath_;  // the same as a path, for messages
  File file_;
  std::string newName_;  // the new file's name while it has one
  bool keep_ = false;    // the new file holds the only complete new list
  std::string keptPath_;
};

/// Removes what runs that ended without finishing left in `dirFd` for the
/// list `listName`: new files (".vukro-<stamp>-<pid>") that are regular
/// files with one name and that no living run holds locked, whoever owns
/// them. One that cannot be opened to test its lock is left alone.
void RemoveLeftovers(int dirFd, const std::string& listName,
                     ReplaceSystem& system = ThisSystemReplaces());

/// What a run finds of kept copies of its list, before it begins.
struct KeptCopies {
  /// A complete new list that a run which died while copying it over the
  /// list in place kept, or that the list's mark names: the list may be
  /// damaged, and the run must not begin. Its full path.
  std::optional<std::string> trusted;
  /// The list carries the mark of a copy that never ended, but the copy
  /// the mark names cannot be trusted or told: the run must not begin.
  bool markedDamaged = false;
  /// Files with a kept copy's name that prove nothing: another user's, one
  /// with further names, or one in a directory where others may rename
  /// this user's files. Their full paths; never trusted for a recovery.
  std::vector<std::string> untrusted;
};

/// Looks for kept copies of the list in `place`: the one its mark names,
/// and those beside the list and in the working directory (`workDirFd`)
/// that no living run holds. A mark whose kept copy is gone (copied back,
/// then removed, by whoever recovered the list) is cleared.
KeptCopies FindKeptCopies(const ListPlace& place, int workDirFd,
                          ReplaceSystem& system = ThisSystemReplaces());

}  // namespace vukro
