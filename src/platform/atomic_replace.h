#pragma once

#include <string>

#include "platform/io_error.h"
#include "platform/list_place.h"
#include "platform/posix_file.h"

namespace vukro {

/// A failure while the new list was being copied over the old one in place:
/// the list may hold parts of both, and the complete new list was kept.
class PartialRewrite : public IoError {
 public:
  PartialRewrite(const IoError& cause, std::string keptPath)
      : IoError(cause), keptPath_(std::move(keptPath)) {}
  /// The path, as seen from where the run works, of the complete new list.
  const std::string& keptPath() const { return keptPath_; }

 private:
  std::string keptPath_;
};

/// How the new list takes the old one's place.
enum class ReplaceWay {
  kRename,   ///< a new file beside the list, renamed over it in one step
  kInPlace,  ///< the complete new list copied over the old file's bytes
};

/// The new content of the list, written to a new file first. Where the
/// directory allows, the new file is renamed over the list, so that the list
/// always holds its old or its complete new content. Where a rename cannot
/// serve (further hard links, a directory the user may not write, an
/// append-only or shared sticky directory, a list that is a mount point),
/// the complete, synced new file is copied over the list in place.
class FileReplacement {
 public:
  /// Finds out, before any pass, how the list in `place` can be rewritten,
  /// removes what runs that died left, and creates the empty new file: an
  /// unnamed one where the file system allows it. Error 5 when the list
  /// cannot be written at all. `workDirFd` is where the run works.
  FileReplacement(const ListPlace& place, int workDirFd, Here where = Here::current());
  /// Removes the new file unless it took the list's place or must be kept.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// The new file, open for reading and writing.
  PosixFile& file() { return file_; }
  /// The way the list will be replaced, as far as known yet.
  ReplaceWay way() const { return way_; }

  /// Gives the complete new file the list's owner, group, mode and extended
  /// attributes, syncs it and puts it in the list's place. False, with the
  /// list left alone, when the list is no longer the file that was read.
  /// Throws PartialRewrite when an in-place copy failed once begun.
  bool Commit(Here where = Here::current());

 private:
  void CreateNewFile(Here where);
  bool CarryMetadata(Here where);
  bool RenameIntoPlace(Here where);
  void CopyInPlace(Here where);
  void OpenListForWriting(Here where);
  std::string KeepNewFile(Here where);
  void LinkUnnamed(const std::string& name, Here where);

  const ListPlace& place_;
  ReplaceWay way_ = ReplaceWay::kRename;
  std::string prefix_;      // names of this list's new files begin with it
  int newDirFd_ = -1;       // the directory the new file is in
  std::string newDirPath_;  // the same as a path; empty for the working directory
  PosixFile file_;
  bool unnamed_ = false;
  std::string newName_;  // the new file's name while it has one
  bool keep_ = false;    // the new file holds the only complete new list
  PosixFile listForWriting_;
};

/// Removes the files under names beginning with `prefix` in `dirFd` that a
/// run which ended without finishing left: regular files of this user that
/// no living run holds locked.
void RemoveLeftovers(int dirFd, const std::string& prefix);

}  // namespace vukro
