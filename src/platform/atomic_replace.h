#pragma once

#include <sys/types.h>

#include <string>

#include "platform/posix_file.h"

namespace vukro {

/// The new content of a file, written to a fresh file beside it and put in
/// its place in one rename, so that the file always holds either its old or
/// its complete new content. A name that is a symbolic link stays a link;
/// the file it leads to is the one replaced.
class FileReplacement {
 public:
  /// Checks that the file `name` reaches can be written (error 5 if not),
  /// then creates the empty new file in that file's directory.
  FileReplacement(int dirFd, const std::string& name, Here where = Here::current());
  /// Removes the new file unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// The new file, open for writing.
  PosixFile& file() { return file_; }

  /// Flushes the new file to the disk, gives it the old file's permission
  /// bits and owner, renames it over the old file and syncs the directory.
  void Commit(Here where = Here::current());

 private:
  PosixFile directory_;
  std::string target_;     // the replaced file's name within directory_
  std::string temporary_;  // the new file's name within directory_
  PosixFile file_;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool committed_ = false;
};

/// Follows the symbolic links of `name` (relative to `dirFd`) to the path of
/// the file they end at; a name that is no link comes back unchanged.
std::string ResolveLinks(int dirFd, const std::string& name, Here where = Here::current());

}  // namespace vukro
