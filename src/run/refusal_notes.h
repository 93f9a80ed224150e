#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/list_place.h"
#include "platform/path_walk.h"

namespace vukro {

/// What the error screen adds when the file system cannot lock at all.
inline constexpr std::string_view kNoLocksNote =
    "Das Dateisystem kann keine Dateien sperren (ENOLCK)..";
/// What it adds when another run holds the index file's lock.
inline constexpr std::string_view kBusyDirectoryNote =
    "Ein anderer Lauf arbeitet gerade in diesem Verzeichnis.";

/// What the list's error screen adds for `refusal`, with the lock's holder
/// `lockHolder` where one is known (0 where not); empty where the list only
/// could not be opened.
std::string ListRefusalNote(ListRefusal refusal, long lockHolder = 0);
/// What the log's error screen adds for the walk's refusal `refusal`; empty
/// where it only could not be opened or created.
std::string_view LogRefusalNote(WalkRefusal refusal);
/// What a temporary file's error screen adds when a file of another user
/// (`owner`, a name or a number) has its name in the working directory.
std::string ForeignScratchNote(std::string_view owner);
/// What a temporary file's error screen adds for `refusal`, with the
/// owner of a foreign file `owner`; empty where it only could not be opened
/// or created.
std::string ScratchRefusalNote(ScratchRefusal refusal, std::string_view owner);

}  // namespace vukro
