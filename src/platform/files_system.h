#pragma once

// The calls of the file services that each system makes in its own way
// (linux/ and win32/files.cc). What counts as whose file, and when a name
// still leads to the file the run holds, is the same everywhere (files.cc).

#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"
#include "platform/files.h"

namespace vukro {

/// True for a regular file on a disk: no directory, device, pipe or link.
bool IsRegularFile(const File& file);

/// True when `file` belongs to this user (on Windows, to an account the
/// program trusts as its own: the user, the Administrators, the system).
bool OwnedByThisUser(const File& file);

/// Removes `name` from `dirFd` while it leads to the file `id`, as surely as
/// the system can tell; a name that is gone already counts as removed.
/// The system's error of a failed removal, or none.
std::error_code RemoveName(int dirFd, const char* name, const FileId& id);

/// Creates `name` in `dirFd` anew (mode 0600, never through a link) for
/// reading and writing, or opens the existing file of that name: never a
/// link, a device or a FIFO. Where the system locks a file as it opens it
/// (Windows' share mode), it is locked when `lock` says so. `created` tells
/// whether this call made the file. A file another run holds that way is
/// refused with std::errc::operation_would_block. The system's error, or
/// none.
std::error_code OpenScratch(int dirFd, const char* name, bool lock, File& file, bool& created);

/// True when others than this user (and root, or the trusted accounts) may
/// create, remove or rename names in `dirFd`, or when that cannot be told.
bool DirectoryShared(int dirFd);

/// Creates a scratch file in `dirFd` (mode 0600, or for this user alone)
/// that nobody else can find by a name known beforehand: unnamed where the
/// file system allows, else `prefix` and a random part, which `madeName`
/// gets (empty for an unnamed file). The system's error, or none.
std::error_code CreateHiddenScratch(int dirFd, std::string_view prefix, File& file,
                                    std::string& madeName);

/// True when others may rename or remove this user's files in `dirFd`: it
/// is shared (DirectoryShared) and not sticky. A file found there proves
/// nothing by its owner.
bool OthersMayRenameIn(int dirFd);

/// `dirFd` as a full path, for messages; empty where the system cannot tell.
std::string FullPathOf(int dirFd);

/// The name of the account `file` belongs to, or its number where it has
/// no name.
std::string OwnerNameOf(const File& file);

/// Takes the scratch file's exclusive lock, held until it is closed, where
/// the system locks an open file (POSIX); std::errc::operation_would_block
/// when another run holds it. The system's error, or none.
std::error_code LockScratch(const File& file);

/// Lets nobody but this user read or write `file`, where the system keeps
/// such a mode with the file. The system's error, or none.
std::error_code MakePrivate(const File& file);

/// Readies an opened log for writing; false when it must not be used.
bool ReadyLog(const File& file);

/// This process's number, as the new files' names carry it.
long ThisProcessId();

/// True when `error` says that a name, or a directory on its way, is not
/// there.
bool NameIsMissing(std::error_code error);

/// The characters this system takes for the end of a directory's name, the
/// one it puts there itself first.
extern const std::string_view kDirectorySeparators;

}  // namespace vukro
