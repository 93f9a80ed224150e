#pragma once

#include <optional>

#include "platform/list_place.h"
#include "platform/file.h"

namespace vukro {

/// The file behind an open descriptor as it is now; nothing if it cannot be
/// asked.
std::optional<FileSnapshot> SnapshotOf(const File& file);

}  // namespace vukro
