#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix_file.h"

namespace vukro {

/// Which file on disk a name or descriptor reaches, whatever path, symbolic
/// link or hard link led there.
struct FileId {
  std::uint64_t device = 0;  // wide enough for a Windows volume serial and file index too
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// The file behind an open descriptor.
std::optional<FileId> IdOf(const PosixFile& file);

/// A scratch file that could be opened, or the errno of the reason why not.
struct ScratchOpening {
  PosixFile file;
  int error = 0;
};

/// Opens or creates `name` (mode 0600) for reading and writing. An existing
/// file is taken only when it is a regular file of the effective user with
/// no other name, and is then left untouched if it cannot be taken; with
/// `lock`, also takes an exclusive lock held until the file is closed, and
/// refuses a file another run holds. Does not empty the file.
ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock);

/// Opens or creates `name` for writing without emptying it and without
/// blocking on a FIFO that nobody reads. Gives a closed file on failure.
PosixFile OpenForWriting(int dirFd, const std::string& name);

/// Empties `file` if it is a regular file (devices and pipes are left as
/// they are); false when emptying fails.
bool EmptyIfRegular(PosixFile& file);

}  // namespace vukro
