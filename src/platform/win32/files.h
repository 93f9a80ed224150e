#pragma once

// What Windows tells of an open handle, in the program's terms, for the
// Windows twins.

#include <windows.h>

#include <optional>

#include "platform/files.h"

namespace vukro {

/// The file `info` describes.
FileId FileIdOf(const BY_HANDLE_FILE_INFORMATION& info);

/// The file behind `handle`; nothing if Windows cannot tell.
std::optional<FileId> IdOfHandle(HANDLE handle);

/// What the file behind `handle` is now; nothing if Windows cannot tell.
std::optional<FileSnapshot> SnapshotOfHandle(HANDLE handle);

}  // namespace vukro
