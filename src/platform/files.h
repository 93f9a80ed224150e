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
/// The file `name` reaches, following symbolic links; nothing if none exists.
std::optional<FileId> IdOfPath(int dirFd, const std::string& name);

/// Opens an existing regular file for reading. A name that does not open, or
/// that is a directory, FIFO or device, gives a closed file; opening never
/// blocks.
PosixFile OpenRegularForReading(int dirFd, const std::string& name);

/// Opens or creates `name` for reading and writing, refusing a symbolic link
/// and anything but a regular file; with `lock`, also takes an exclusive
/// lock that is held until the file is closed, and refuses a file another
/// run holds. Does not empty the file. Gives a closed file on any failure.
PosixFile OpenScratchFile(int dirFd, const char* name, bool lock);

/// Opens or creates `name` for writing without emptying it and without
/// blocking on a FIFO that nobody reads. Gives a closed file on failure.
PosixFile OpenForWriting(int dirFd, const std::string& name);

/// Empties `file` if it is a regular file (devices and pipes are left as
/// they are); false when emptying fails.
bool EmptyIfRegular(PosixFile& file);

}  // namespace vukro
