// Where the list is and what it was when it was read, found the same way on
// every system.
#include "platform/list_place.h"

#include "platform/files_system.h"
#include "platform/list_place_system.h"
#include "platform/path_walk.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// A list replaced between its opening and its lock is opened again.
constexpr int kOpenAttempts = 3;

/// One attempt at OpenList; `replaced` is set when the name led elsewhere
/// once the file was opened or locked.
ListOpening OpenOnce(int dirFd, const std::string& name, bool& replaced) {
  ListOpening opening;
  const auto refuse = [&opening](ListRefusal why) {
    opening.place = ListPlace();
    opening.refusal = why;
    return std::move(opening);
  };
  // Others may read the list, and the new list may take its name, but
  // where the system can keep writers out, nobody else may write it while
  // the run holds it.
  PathWalk walk = WalkPath(
      dirFd, name, {.access = FileAccess::kReadWrite, .readOnlyFallback = true, .renamable = true});
  if (walk.refusal != WalkRefusal::kNone) return refuse(ListRefusalOf(walk.refusal));
  // Replaced between the look at its name and its opening: looked at anew.
  if (walk.replaced) {
    replaced = true;
    return refuse(ListRefusal::kUnopenable);
  }
  if (!walk.file.is_open()) return refuse(RefusalOfUnopenedList(walk));
  if (!IsRegularFile(walk.file)) return refuse(ListRefusal::kUnopenable);
  if (IsPseudoFile(walk.file)) return refuse(ListRefusal::kPseudoFile);
  if (!ReadyList(walk)) return refuse(ListRefusal::kUnopenable);
  if (const ListLock lock = LockList(walk.file, !walk.writeError);
      lock.refusal != ListRefusal::kNone) {
    ListOpening refused = refuse(lock.refusal);
    refused.lockHolder = lock.holder;
    return refused;
  }
  const auto asRead = SnapshotOf(walk.file);
  if (!asRead) return refuse(ListRefusal::kUnopenable);
  // The lock counts only for the file the name leads to now.
  if (!NameLeadsTo(walk.directory.fd(), walk.name, walk.file)) {
    replaced = true;
    return refuse(ListRefusal::kBusy);
  }
  if (walk.directoryShared && asRead->links > 1) return refuse(ListRefusal::kHardLinks);

  ListPlace& place = opening.place;
  place.name = NameAsStored(walk.file, walk.name);
  place.file = std::move(walk.file);
  place.directory = std::move(walk.directory);
  place.directoryPath = std::move(walk.directoryPath);
  place.directoryShared = walk.directoryShared;
  place.writeError = walk.writeError;
  place.asRead = *asRead;
  return opening;
}

}  // namespace

ListRefusal ListRefusalOf(WalkRefusal why) {
  switch (why) {
    case WalkRefusal::kSharedLink:
      return ListRefusal::kSharedLink;
    case WalkRefusal::kOtherProcessLink:
      return ListRefusal::kOtherProcessLink;
    case WalkRefusal::kHardLinks:
      return ListRefusal::kHardLinks;
    case WalkRefusal::kUntrustedFile:
      return ListRefusal::kUntrustedFile;
    case WalkRefusal::kPseudoFile:
      return ListRefusal::kPseudoFile;
    case WalkRefusal::kNone:
      return ListRefusal::kNone;
    case WalkRefusal::kNotRegular:
      break;
  }
  return ListRefusal::kUnopenable;
}

ListOpening OpenList(int dirFd, const std::string& name) {
  ListOpening opening;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    opening = OpenOnce(dirFd, name, replaced);
    if (!replaced) return opening;
  }
  opening.refusal = ListRefusal::kUnopenable;
  return opening;
}

bool StillAsRead(const ListPlace& place) {
  const auto now = SnapshotOfName(place.directory.fd(), place.name);
  if (!now) {
    // A name that cannot be looked at tells nothing of a change.
    const std::error_code error = LastSystemError();
    if (!NameIsMissing(error)) ThrowSystemError(error);
    return false;
  }
  return place.asRead.SameContent(*now);
}

}  // namespace vukro
