#pragma once

#include <string_view>

#include "platform/files.h"
#include "platform/list_place.h"

namespace vukro {

/// What the error screen adds when the file system cannot lock at all.
inline constexpr std::string_view kNoLocksNote =
    "Das Dateisystem kann keine Dateien sperren (ENOLCK)..";
/// What it adds when another run holds the index file's lock.
inline constexpr std::string_view kBusyDirectoryNote =
    "Ein anderer Lauf arbeitet gerade in diesem Verzeichnis.";

/// What the list's error screen adds for `refusal`; empty where it only
/// could not be opened.
std::string_view ListRefusalNote(ListRefusal refusal);
/// What the log's error screen adds for `refusal`; empty where it only
/// could not be opened or created.
std::string_view LogRefusalNote(LogRefusal refusal);

}  // namespace vukro
