// What counts as the run's own file, and when a name still leads to the file
// the run holds: the same rules on every system.
#include "platform/files.h"

#include "platform/files_system.h"
#include "platform/path_walk.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

/// A file the run may write its records to: nobody else's, and reachable by
/// no other name that would receive them.
bool IsOwnPrivateFile(const File& file) {
  const auto now = SnapshotOf(file);
  return now && now->links == 1 && IsRegularFile(file) && OwnedByThisUser(file);
}

/// OpenScratchFile without the refusal.
ScratchOpening TryOpenScratch(int dirFd, const char* name, bool lock) {
  ScratchOpening result;
  if (DirectoryShared(dirFd)) {
    result.error = CreateHiddenScratch(dirFd, name, result.file, result.name);
    return result;
  }
  result.name = name;
  const auto fail = [&](std::error_code error, bool created) {
    // A file this run made but cannot use is nobody's: it goes again.
    if (created) (void)RemoveIfStillLeadsTo(dirFd, name, result.file);
    result.file = File();
    result.error = error;
    return std::move(result);
  };
  bool created = false;
  if (const std::error_code error = OpenScratch(dirFd, name, lock, result.file, created)) {
    return fail(error, created);
  }
  if (!created && !IsOwnPrivateFile(result.file)) {
    if (IsRegularFile(result.file) && !OwnedByThisUser(result.file)) {
      result.foreignOwner = OwnerNameOf(result.file);
    }
    return fail(SystemErrorFor(std::errc::permission_denied), false);
  }
  if (lock) {
    if (const std::error_code error = LockScratch(result.file)) {
      // Held by another run, which took our new file meanwhile: it is theirs.
      return fail(error, created && error != std::errc::operation_would_block);
    }
    // The name may have been removed and made anew by a run that finished
    // meanwhile: the lock only counts if it is on the file the name reaches.
    if (!NameLeadsTo(dirFd, name, result.file)) {
      return fail(SystemErrorFor(std::errc::operation_would_block), false);
    }
  }
  // A file an earlier run left may still be readable by others.
  if (const std::error_code error = MakePrivate(result.file)) return fail(error, created);
  return result;
}

/// What the run is to be told of a scratch file that could not be had.
ScratchRefusal RefusalOf(const ScratchOpening& opening, bool lock) {
  if (opening.error == std::errc::no_lock_available) return ScratchRefusal::kNoLocks;
  if (lock && opening.error == std::errc::operation_would_block) return ScratchRefusal::kBusy;
  if (!opening.foreignOwner.empty()) return ScratchRefusal::kForeignOwner;
  return ScratchRefusal::kNone;
}

}  // namespace

bool NameLeadsTo(int dirFd, const std::string& name, const File& file) {
  const auto mine = IdOf(file);
  const auto now = SnapshotOfName(dirFd, name);
  return mine && now && now->id == *mine;
}

std::error_code RemoveIfStillLeadsTo(int dirFd, const char* name, const File& file) {
  // A name that leads elsewhere now, or nowhere, is none of ours; one that
  // cannot be looked at is no name gone.
  const auto mine = IdOf(file);
  if (!mine) return LastSystemError();
  const auto now = SnapshotOfName(dirFd, name);
  if (!now) {
    const std::error_code error = LastSystemError();
    return NameIsMissing(error) ? std::error_code() : error;
  }
  if (now->id != *mine) return {};
  return RemoveName(dirFd, name, *mine);
}

ScratchOpening OpenScratchFile(int dirFd, const char* name, bool lock) {
  ScratchOpening opening = TryOpenScratch(dirFd, name, lock);
  opening.refusal = RefusalOf(opening, lock);
  return opening;
}

LogOpening OpenLog(int dirFd, const std::string& name) {
  PathWalk walk =
      WalkPath(dirFd, name, {.access = FileAccess::kWrite, .create = true, .devices = true});
  if (!walk.file.is_open()) return {File(), walk.refusal};
  // Checked again on what was opened: a second name made meanwhile, or a
  // kernel file behind one of this process's own descriptors.
  if (walk.directoryShared && !walk.created) {
    const auto now = SnapshotOf(walk.file);
    if (!now || now->links != 1) return {File(), WalkRefusal::kHardLinks};
  }
  if (IsPseudoFile(walk.file)) return {File(), WalkRefusal::kPseudoFile};
  if (!ReadyLog(walk.file)) return {};
  return {std::move(walk.file), WalkRefusal::kNone};
}

}  // namespace vukro
