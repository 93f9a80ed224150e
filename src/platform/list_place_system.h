#pragma once

// The calls of OpenList that each system makes in its own way (linux/ and
// win32/list_place.cc). The order of the checks, the retry and what counts
// as the list are the same everywhere (list_place.cc).

#include <string>

#include "platform/file.h"
#include "platform/list_place.h"
#include "platform/path_walk.h"

namespace vukro {

/// Why the list could not be opened at the end of `walk`: another run holds
/// it, or anything else.
ListRefusal RefusalOfUnopenedList(const PathWalk& walk);

/// Readies the opened list for the run: false when it cannot be used. A
/// list the system keeps from being written gets its `writeError`.
bool ReadyList(PathWalk& walk);

/// The outcome of LockList.
struct ListLock {
  ListRefusal refusal = ListRefusal::kNone;
  /// With kLockedByOther: the holder's process number where the system
  /// tells it, else 0.
  long holder = 0;
};

/// Locks the list against every other run, by any name, until it is closed:
/// exclusively where the run may write it, else shared with such runs. A
/// lock that is not a run's is told apart from a run's.
ListLock LockList(const File& list, bool writable);

/// The list's name `name` as its directory spells it, which the new files'
/// names are stamped with, however the user wrote it.
std::string NameAsStored(const File& list, const std::string& name);

}  // namespace vukro
