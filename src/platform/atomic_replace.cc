// How the new list takes the old one's place, the same on every system:
// which way, decided from what is known at each moment, and the order of
// every step of the commit and of the copy in place.
#include "platform/atomic_replace.h"

#include <algorithm>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/new_file_names.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr int kNameAttempts = 100;

/// `name` in `dirFd`, opened if it is a regular file with one name that no
/// living run holds: what a run that died left.
File OpenAbandoned(int dirFd, const std::string& name, bool forRemoval) {
  File file = OpenToLook(dirFd, name, forRemoval);
  const auto now = SnapshotOf(file);
  if (!now || now->links != 1 || !IsRegularFile(file) || !HeldByNoRun(file)) return File();
  return file;
}

/// What `file` is now; throws when the system cannot tell.
FileSnapshot SnapshotOrThrow(const File& file, Here where) {
  const auto snapshot = SnapshotOf(file);
  if (!snapshot) ThrowSystemError(LastSystemError(), where);
  return *snapshot;
}

}  // namespace

void RemoveLeftovers(int dirFd, const std::string& listName) {
  const std::string prefix = NewFilePrefix(listName);
  for (const std::string& name :
       NamesIn(dirFd, [&](std::string_view entry) { return entry.starts_with(prefix); })) {
    const File file = OpenAbandoned(dirFd, name, /*forRemoval=*/true);
    if (file.is_open()) RemoveHeldFile(dirFd, name, file);
  }
}

std::optional<std::string> FindKeptCopy(const ListPlace& place, int workDirFd) {
  const struct {
    int fd;
    std::string path;
  } places[] = {{workDirFd, "."}, {place.directory.fd(), place.directoryPath}};
  for (const auto& where : places) {
    for (const std::string& name : NamesIn(
             where.fd, [&](std::string_view entry) { return IsKeptCopyName(entry, place.name); })) {
      const File file = OpenAbandoned(where.fd, name, /*forRemoval=*/false);
      if (file.is_open() && OwnedByThisUser(file)) return PathInDirectory(where.path, name);
    }
  }
  return std::nullopt;
}

FileReplacement::FileReplacement(ListPlace& place, int workDirFd, Here where) : place_(place) {
  // A list the user may not write is refused before any pass.
  if (place.writeError != 0) ThrowSystemError(place.writeError, where);

  // What can be known before the passes: the list's further names, and
  // what the system tells of its directory. A list that cannot even be
  // looked at is copied over in place.
  if (const auto list = SnapshotOf(place.file)) {
    facts_.extraLinks = list->links != 1;
    LearnFactsAtStart();
  } else {
    facts_.directoryWritable = false;
  }
  RemoveLeftovers(place.directory.fd(), place.name);
  RemoveLeftovers(workDirFd, place.name);
  PlaceNewFile(workDirFd);
  try {
    CreateNewFile(where);
  } catch (const IoError& error) {
    if (DecideReplaceWay(facts_) != ReplaceWay::kRename || error.apiCode() != kCreationRefused) {
      throw;
    }
    // No new names beside the list after all: it is copied over in place.
    facts_.directoryWritable = false;
    PlaceNewFile(workDirFd);
    CreateNewFile(where);
  }
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (!newName_.empty() && !keep_ && file_.is_open()) RemoveHeldFile(newDirFd_, newName_, file_);
  file_.CloseQuietly();
}

void FileReplacement::PlaceNewFile(int workDirFd) {
  // Beside the list for a rename, else where the run works (which the path
  // for messages leaves empty).
  const bool rename = DecideReplaceWay(facts_) == ReplaceWay::kRename;
  newDirFd_ = rename ? place_.directory.fd() : workDirFd;
  newDirPath_ = rename ? place_.directoryPath : std::string();
}

void FileReplacement::CreateNewFile(Here where) {
  if (CreateUnnamedFile(where)) return;
  // No unnamed files here: a named one, held while the run lives, that a
  // break removes and the next run on this list removes after a kill.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NewFileName(place_.name, ThisProcessId(), attempt);
    const int error = CreateNamedFile(name);
    if (error == kNameExists) continue;
    if (error != 0) ThrowSystemError(error, where);
    // Another run may have taken it for a leftover meanwhile.
    if (!NameLeadsTo(newDirFd_, name, file_)) {
      file_ = File();
      continue;
    }
    newName_ = std::move(name);
    SetBreakLeftover(newDirFd_, newName_.c_str());
    return;
  }
  ThrowSystemError(kNameExists, where);
}

void FileReplacement::NameUnnamedFile(Here where) {
  for (int attempt = 0;; ++attempt) {
    if (attempt == kNameAttempts) ThrowSystemError(kNameExists, where);
    newName_ = NewFileName(place_.name, ThisProcessId(), attempt);
    // A break between the naming and the rename removes the name again.
    SetBreakLeftover(newDirFd_, newName_.c_str());
    const int error = RenameNewFile({}, newName_);
    if (error == 0) return;
    ForgetBreakLeftover();
    if (error != kNameExists) {
      newName_.clear();
      ThrowSystemError(error, where);
    }
  }
}

CommitOutcome FileReplacement::Commit(Here where) {
  // Before anything else is done with the list: it must still be the file
  // that was read, as it was read.
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  // A list that would change hands or lose an attribute by a rename keeps
  // them by a copy in place: decided again once the new file has tried.
  if (DecideReplaceWay(facts_) == ReplaceWay::kRename) CarryMetadata(where);
  file_.Sync(where);
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  // Decided again before the copy, with all that is known by then: a
  // rename refused after all (a bind-mounted list, say) leaves the copy in
  // place, which the complete new file serves for.
  while (DecideReplaceWay(facts_) == ReplaceWay::kRename) {
    if (newName_.empty()) NameUnnamedFile(where);
    if (RenameIntoPlace(where)) return CommitOutcome::kReplaced;
    facts_.renameRefused = true;
  }
  return CopyInPlace(where);
}

void FileReplacement::KeepNewFile(Here where) {
  ForgetBreakLeftover();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = KeptCopyName(place_.name, ThisProcessId(), attempt);
    const int error = RenameNewFile(newName_, kept);
    if (error == kNameExists) continue;
    if (error != 0) ThrowSystemError(error, where);
    newName_ = std::move(kept);
    keep_ = true;
    keptPath_ = PathInDirectory(newDirPath_, newName_);
    return;
  }
  ThrowSystemError(kNameExists, where);
}

void FileReplacement::DropKeptFile() {
  RemoveHeldFile(newDirFd_, newName_, file_);
  newName_.clear();
  keep_ = false;
}

CommitOutcome FileReplacement::CopyInPlace(Here where) {
  // The complete new list gets a name, on the disk, before the first byte of
  // the list is overwritten, so that it outlives whatever happens to the copy.
  KeepNewFile(where);
  try {
    SyncDirectory(newDirFd_, where);
  } catch (const IoError&) {
    DropKeptFile();
    throw;
  }
  HoldBreaks();
  if (!StillAsRead(place_)) {
    DropKeptFile();
    ReleaseBreaks();
    return CommitOutcome::kListChanged;
  }
  File& list = place_.file;
  const bool held = HoldOffWriters(list);
  const auto letWritersIn = [&] {
    if (held) LetWritersIn(list);
  };
  try {
    const FileSnapshot before = SnapshotOrThrow(list, where);
    const off_t size = file_.Size(where);
    std::vector<char> chunk(kCopyChunk);
    for (off_t at = 0; at < size;) {
      const std::size_t got = file_.ReadAt(chunk.data(), chunk.size(), at, where);
      if (got == 0) ThrowIoNumber(kShortRead, where);
      list.WriteAt(chunk.data(), got, at, where);
      at += static_cast<off_t>(got);
    }
    const FileSnapshot copied = SnapshotOrThrow(list, where);
    const FileSnapshot now = SnapshotOrThrow(list, where);
    // Whatever another process wrote meanwhile would be cut off or mixed in:
    // an append shows in the size, a later write in the change time.
    if (copied.size != std::max(before.size, size) || !now.Untouched(copied)) {
      letWritersIn();
      return CommitOutcome::kChangedDuringCopy;
    }
    list.Resize(size, where);
    list.Sync(where);
  } catch (const IoError& error) {
    letWritersIn();
    throw PartialRewrite(error, keptPath_);
  }
  letWritersIn();
  // The list is whole again: its kept copy goes while a break is still
  // held off, since a break at the end of the hold ends the run at once.
  DropKeptFile();
  ReleaseBreaks();
  return CommitOutcome::kReplaced;
}

}  // namespace vukro
