#pragma once

// The calls of FileReplacement, RemoveLeftovers and FindKeptCopies that each
// system makes in its own way (linux/ and win32/atomic_replace.cc), which
// the real ReplaceSystem (replace_system.cc) hands them. They only talk to
// the system: each tells its error rather than throw. Which way the list is
// replaced, and the order of every step, are the same everywhere
// (atomic_replace.cc).

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/list_place.h"
#include "platform/replace_decision.h"
#include "platform/replace_system.h"

namespace vukro {

/// The names in `dirFd` that `wanted` accepts; a system may leave out its
/// directories.
std::vector<std::string> NamesIn(int dirFd, const std::function<bool(std::string_view)>& wanted);

/// Opens `name` in `dirFd` as itself to look at it, for reading or, with
/// `forRemoval`, with the right to remove it: never a link, a device or a
/// FIFO. Closed when it cannot be opened so; on a system that locks a file
/// as it opens it, also when a living run holds it.
File OpenToLook(int dirFd, const std::string& name, bool forRemoval);

/// True when no living run holds `file` (opened by OpenToLook): a run holds
/// its new file and its kept copy from its start to its end.
bool HeldByNoRun(const File& file);

/// True when opening a file failed with `error` because another process
/// holds it and shuts others out, as a living run holds its new file and its
/// kept copy where the system locks a file as it opens it (Windows).
bool HeldOpenElsewhere(std::error_code error);

/// Removes `name` from `dirFd` while it leads to `file`, which the run holds
/// open (OpenToLook's for removal, or the new file). The system's error, or
/// none.
std::error_code RemoveHeldFile(int dirFd, const std::string& name, const File& file);

/// Writes a directory's entries to the disk: the name just given to a file
/// in it must survive a crash before anything depends on it. A file system
/// that cannot do that is no failure. The system's error, or none.
std::error_code SyncDirectory(int dirFd);

/// Makes every other opening of `list` wait, or keeps writers out, until
/// LetWritersIn, where the system can; true when it did.
bool HoldOffWriters(const File& list);
/// Ends what HoldOffWriters began.
void LetWritersIn(const File& list);

/// ReplaceSystem::FactsAtStart.
ReplaceFacts FactsAtStart(const ListPlace& place);
/// ReplaceSystem::CreateUnnamed.
bool CreateUnnamedFile(int dirFd, File& file, std::error_code& error);
/// ReplaceSystem::CreateNamed.
std::error_code CreateNamedFile(int dirFd, const std::string& name, File& file);
/// ReplaceSystem::Rename.
std::error_code RenameNewFile(File& file, int dirFd, const std::string& from,
                              const std::string& to);
/// ReplaceSystem::CarryMetadata.
std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept);
/// ReplaceSystem::ReplaceList.
ReplaceResult ReplaceListWith(const ListPlace& place, int dirFd, const std::string& name,
                              File& fresh);
/// ReplaceSystem::OpenNewFileAgain.
File OpenNewFileAgain(int dirFd, const std::string& name);
/// ReplaceSystem::MoveToListsName.
std::error_code MoveToListsName(int dirFd, const std::string& name, const ListPlace& place);

}  // namespace vukro
