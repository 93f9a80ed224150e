// How the new list takes the old one's place, the same on every system:
// which way, decided from what is known at each moment, and the order of
// every step of the commit and of the copy in place.
#include "platform/atomic_replace.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/damage_mark.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/new_file_names.h"
#include "platform/path_walk.h"
#include "platform/signals.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr int kNameAttempts = 100;
constexpr int kLeaseAttempts = 5;
constexpr auto kLeasePause = std::chrono::milliseconds(20);

/// `name` in `dirFd`, opened if it is a regular file with one name that no
/// living run holds: what a run that died left.
File OpenAbandoned(ReplaceSystem& system, int dirFd, const std::string& name, bool forRemoval) {
  File file = system.OpenToLook(dirFd, name, forRemoval);
  const auto now = system.Snapshot(file);
  if (!now || now->links != 1 || !system.IsRegular(file) || !system.HeldByNoRun(file)) {
    return File();
  }
  return file;
}

/// What a file with a kept copy's name proves.
enum class KeptCopyJudgement {
  kGone,       ///< nothing there
  kHeld,       ///< a copy a living run holds: not gone, but not to be judged now
  kTrusted,    ///< this user's, with one name, where nobody else can rename it
  kUntrusted,  ///< anything else: it proves nothing, and is never copied back
};

/// Judges the kept copy `path` in `dirFd`.
KeptCopyJudgement JudgeKeptCopy(ReplaceSystem& system, int dirFd, const std::string& path) {
  const KeptCopyOpening kept = system.OpenKeptCopy(dirFd, path);
  if (!kept.file.is_open()) {
    if (system.NameIsMissing(kept.error)) return KeptCopyJudgement::kGone;
    return system.HeldOpenElsewhere(kept.error) ? KeptCopyJudgement::kHeld
                                                : KeptCopyJudgement::kUntrusted;
  }
  if (!system.HeldByNoRun(kept.file)) return KeptCopyJudgement::kHeld;
  const auto now = system.Snapshot(kept.file);
  const bool trusted = now && now->links == 1 && system.OwnedByThisUser(kept.file) &&
                       !system.OthersMayRenameIn(kept.directory.fd());
  return trusted ? KeptCopyJudgement::kTrusted : KeptCopyJudgement::kUntrusted;
}

/// Where the bytes of `file` from `from` to `to` end that are not zero: at
/// `from` when nothing was written there.
off_t EndOfWritten(File& file, off_t from, off_t to) {
  std::vector<char> chunk(kCopyChunk);
  off_t end = from;
  for (off_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, kCopyChunk));
    const std::size_t got = file.ReadAt(chunk.data(), want, at);
    if (got == 0) break;
    const auto last = std::find_if(chunk.rbegin() + static_cast<std::ptrdiff_t>(chunk.size() - got),
                                   chunk.rend(), [](char byte) { return byte != 0; });
    if (last != chunk.rend()) end = at + static_cast<off_t>(chunk.rend() - last);
    at += static_cast<off_t>(got);
  }
  return end;
}

/// Keeps other programs from opening `list` where the system can, asking a
/// few times: a reader that closes the list soon lets it be granted.
bool HoldOffWritersAwhile(ReplaceSystem& system, const File& list) {
  for (int attempt = 0;; ++attempt) {
    if (system.HoldOffWriters(list)) return true;
    if (attempt + 1 == kLeaseAttempts) return false;
    std::this_thread::sleep_for(kLeasePause);
  }
}

/// What `file` is now; throws when the system cannot tell, located at the
/// caller's line (it asks at several moments of the copy).
FileSnapshot SnapshotOrThrow(ReplaceSystem& system, const File& file,
                             Here where = Here::current()) {
  const auto snapshot = system.Snapshot(file);
  if (!snapshot) ThrowSystemError(LastSystemError(), where);
  return *snapshot;
}

/// How a copy over the list ended.
enum class CopyEnd {
  kWhole,             ///< the list is the new list, on the disk
  kUntouched,         ///< another process wrote first: the list is as it became
  kWrittenMeanwhile,  ///< another process wrote while the copy ran
};

/// Copies `newList` over `list` in place, which was `asRead` when the run
/// read it.
CopyEnd CopyOver(ReplaceSystem& system, File& newList, File& list, const FileSnapshot& asRead) {
  const off_t size = newList.Size();
  // The list's length is set before the first byte is written, and its size
  // asked as the very last call before: an append after the ask lands past
  // the new length, where the sizes below find it.
  const FileSnapshot before = SnapshotOrThrow(system, list);
  if (!asRead.SameContent(before)) return CopyEnd::kUntouched;
  list.Resize(size);
  // An append between the ask and the new length shows in what was to be
  // the new room: the list gets back its length with that append, nothing
  // of the new list written. (A list that shrinks has that instant as its
  // one window left.)
  if (size > before.size) {
    if (const off_t appended = EndOfWritten(list, before.size, size); appended != before.size) {
      list.Resize(appended);
      return CopyEnd::kUntouched;
    }
  }
  std::vector<char> chunk(kCopyChunk);
  for (off_t at = 0; at < size;) {
    const std::size_t got = newList.ReadAt(chunk.data(), chunk.size(), at);
    if (got == 0) ThrowIoNumber(kShortRead);
    list.WriteAt(chunk.data(), got, at);
    at += static_cast<off_t>(got);
  }
  if (SnapshotOrThrow(system, list).size != size) return CopyEnd::kWrittenMeanwhile;
  if (const std::error_code error = system.Sync(list)) ThrowSystemError(error);
  if (SnapshotOrThrow(system, list).size != size) return CopyEnd::kWrittenMeanwhile;
  return CopyEnd::kWhole;
}

}  // namespace

void RemoveLeftovers(int dirFd, const std::string& listName, ReplaceSystem& system) {
  const std::string prefix = NewFilePrefix(listName);
  for (const std::string& name :
       system.NamesIn(dirFd, [&](std::string_view entry) { return entry.starts_with(prefix); })) {
    const File file = OpenAbandoned(system, dirFd, name, /*forRemoval=*/true);
    if (file.is_open()) (void)system.RemoveHeld(dirFd, name, file);
  }
}

KeptCopies FindKeptCopies(const ListPlace& place, int workDirFd, ReplaceSystem& system) {
  KeptCopies found;
  if (const auto mark = system.FindMark(place.file)) {
    if (mark->keptPath.empty()) {
      found.markedDamaged = true;
      return found;
    }
    switch (JudgeKeptCopy(system, kWorkingDirectory, mark->keptPath)) {
      case KeptCopyJudgement::kTrusted:
        found.trusted = mark->keptPath;
        return found;
      case KeptCopyJudgement::kUntrusted:
        found.markedDamaged = true;
        found.untrusted.push_back(mark->keptPath);
        return found;
      case KeptCopyJudgement::kHeld:
        // Still there: the mark stays, and so does the doubt.
        found.markedDamaged = true;
        return found;
      case KeptCopyJudgement::kGone:
        // Copied back and removed by whoever recovered the list.
        system.ClearMark(place.file, *mark);
        break;
    }
  }
  std::string workDirectory;
  for (const int dirFd : {workDirFd, place.directory.fd()}) {
    std::string directory = system.FullPath(dirFd);
    if (directory.empty()) directory = dirFd == workDirFd ? "." : place.directoryPath;
    // The list's own directory, where the run works there too, once.
    if (dirFd == workDirFd) {
      workDirectory = directory;
    } else if (directory == workDirectory) {
      break;
    }
    for (const std::string& name : system.NamesIn(
             dirFd, [&](std::string_view entry) { return IsKeptCopyName(entry, place.name); })) {
      const std::string path = PathInDirectory(directory, name);
      switch (JudgeKeptCopy(system, dirFd, name)) {
        case KeptCopyJudgement::kTrusted:
          found.trusted = path;
          return found;
        case KeptCopyJudgement::kUntrusted:
          found.untrusted.push_back(path);
          break;
        case KeptCopyJudgement::kHeld:  // a living run's, of another list of that name
        case KeptCopyJudgement::kGone:
          break;
      }
    }
  }
  return found;
}

FileReplacement::FileReplacement(ListPlace& place, int workDirFd, ReplaceSystem& system)
    : system_(system), place_(place) {
  // A list the user may not write is refused before any pass.
  if (place.writeError) ThrowSystemError(place.writeError);

  // What can be known before the passes: the list's further names, and
  // what the system tells of its directory. A list that cannot even be
  // looked at is copied over in place.
  if (const auto list = system_.Snapshot(place.file)) {
    facts_ = system_.FactsAtStart(place);
    facts_.extraLinks = list->links != 1;
  } else {
    facts_.directoryWritable = false;
  }
  RemoveLeftovers(place.directory.fd(), place.name, system_);
  RemoveLeftovers(workDirFd, place.name, system_);
  PlaceNewFile(workDirFd);
  try {
    CreateNewFile();
  } catch (const IoError& error) {
    if (DecideReplaceWay(facts_) != ReplaceWay::kRename ||
        error.code() != std::errc::permission_denied) {
      throw;
    }
    // No new names beside the list after all: it is copied over in place.
    facts_.directoryWritable = false;
    PlaceNewFile(workDirFd);
    CreateNewFile();
  }
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (!newName_.empty() && !keep_ && file_.is_open()) {
    (void)system_.RemoveHeld(newDirFd_, newName_, file_);
  }
  file_.CloseQuietly();
}

void FileReplacement::PlaceNewFile(int workDirFd) {
  // Beside the list for a rename, else where the run works (which the path
  // for messages leaves empty).
  const bool rename = DecideReplaceWay(facts_) == ReplaceWay::kRename;
  newDirFd_ = rename ? place_.directory.fd() : workDirFd;
  newDirPath_ = rename ? place_.directoryPath : std::string();
}

void FileReplacement::CreateNewFile() {
  std::error_code unnamedError;
  if (system_.CreateUnnamed(newDirFd_, file_, unnamedError)) return;
  if (unnamedError) ThrowSystemError(unnamedError);
  // No unnamed files here: a named one, held while the run lives, that a
  // break removes and the next run on this list removes after a kill.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NewFileName(place_.name, ThisProcessId(), attempt);
    const std::error_code error = system_.CreateNamed(newDirFd_, name, file_);
    if (error == std::errc::file_exists) continue;
    if (error) ThrowSystemError(error);
    // Another run may have taken it for a leftover meanwhile.
    const auto mine = system_.Snapshot(file_);
    const auto named = system_.SnapshotOfName(newDirFd_, name).snapshot;
    if (!mine || !named || named->id != mine->id) {
      file_ = File();
      continue;
    }
    newName_ = std::move(name);
    SetBreakLeftover(newDirFd_, newName_.c_str());
    return;
  }
  ThrowSystemError(SystemErrorFor(std::errc::file_exists));
}

void FileReplacement::NameUnnamedFile() {
  for (int attempt = 0;; ++attempt) {
    if (attempt == kNameAttempts) ThrowSystemError(SystemErrorFor(std::errc::file_exists));
    newName_ = NewFileName(place_.name, ThisProcessId(), attempt);
    // A break between the naming and the rename removes the name again.
    SetBreakLeftover(newDirFd_, newName_.c_str());
    const std::error_code error = system_.Rename(file_, newDirFd_, {}, newName_);
    if (!error) return;
    ForgetBreakLeftover();
    if (error != std::errc::file_exists) {
      newName_.clear();
      ThrowSystemError(error);
    }
  }
}

bool FileReplacement::ListStillAsRead() {
  const NameSnapshot now = system_.SnapshotOfName(place_.directory.fd(), place_.name);
  if (!now.snapshot) {
    // A name that cannot be looked at tells nothing of a change.
    if (!system_.NameIsMissing(now.error)) ThrowSystemError(now.error);
    return false;
  }
  return place_.asRead.SameContent(*now.snapshot);
}

CommitOutcome FileReplacement::Commit(BreakHold& breaks) {
  // Before anything else is done with the list: it must still be the file
  // that was read, as it was read.
  if (!ListStillAsRead()) return CommitOutcome::kListChanged;
  // A list that would change hands or lose an attribute by a rename keeps
  // them by a copy in place: decided again once the new file has tried.
  if (DecideReplaceWay(facts_) == ReplaceWay::kRename) {
    KeptMetadata kept;
    if (const std::error_code error = system_.CarryMetadata(place_.file, file_, kept)) {
      ThrowSystemError(error);
    }
    facts_.ownerAndGroupKept = kept.ownerAndGroup;
    facts_.attributesKept = kept.attributes;
  }
  if (const std::error_code error = system_.Sync(file_)) ThrowSystemError(error);
  if (!ListStillAsRead()) return CommitOutcome::kListChanged;
  // Decided again before the copy, with all that is known by then: a
  // rename refused after all (a bind-mounted list, say) leaves the copy in
  // place, which the complete new file serves for.
  while (DecideReplaceWay(facts_) == ReplaceWay::kRename) {
    if (newName_.empty()) NameUnnamedFile();
    if (RenameIntoPlace()) return CommitOutcome::kReplaced;
    facts_.renameRefused = true;
  }
  return CopyInPlace(breaks);
}

bool FileReplacement::RenameIntoPlace() {
  const auto before = system_.Snapshot(file_);
  const ReplaceResult result = system_.ReplaceList(place_, newDirFd_, newName_, file_);
  const auto replaced = [&] {
    ForgetBreakLeftover();
    newName_.clear();
    return true;
  };
  switch (result.end) {
    case ReplaceEnd::kReplaced:
      replaced();
      // The new name on the disk too; the list is replaced whether or not
      // the directory can be synced, so a failure here is no failure of the
      // run.
      (void)system_.SyncDirectory(place_.directory.fd());
      return true;
    case ReplaceEnd::kRefused:
      return false;
    case ReplaceEnd::kFailed:
      ThrowSystemError(result.error);
    case ReplaceEnd::kUncertain:
      break;
  }
  // The system may have done part of its work. The new file again first,
  // if it is still this run's.
  if (!file_.is_open()) file_ = system_.OpenNewFileAgain(newDirFd_, newName_);
  const auto idOf = [](const std::optional<FileSnapshot>& snapshot) {
    return snapshot ? std::optional(snapshot->id) : std::nullopt;
  };
  if (!file_.is_open() || idOf(system_.Snapshot(file_)) != idOf(before)) {
    file_.CloseQuietly();
    ForgetBreakLeftover();
    newName_.clear();
    ThrowSystemError(result.error);
  }
  const NameSnapshot list = system_.SnapshotOfName(place_.directory.fd(), place_.name);
  // Refused with the list left as it was: copied in place instead.
  if (list.snapshot && list.snapshot->id == place_.asRead.id) return false;
  if (!list.snapshot && list.error == std::errc::no_such_file_or_directory) {
    // The list was moved away, but the new one did not take its name: it
    // goes there once more, or is kept for the user.
    const std::error_code moved = system_.MoveToListsName(newDirFd_, newName_, place_);
    if (!moved) return replaced();
    const IoError cause(moved, IoLocation::From(Here::current()));
    KeepNewFile();
    throw PartialRewrite(cause, keptPath_);
  }
  // Somebody else's file has the list's name now: it stays.
  ThrowSystemError(result.error);
}

void FileReplacement::KeepNewFile() {
  ForgetBreakLeftover();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = KeptCopyName(place_.name, ThisProcessId(), attempt);
    const std::error_code error = system_.Rename(file_, newDirFd_, newName_, kept);
    if (error == std::errc::file_exists) continue;
    if (error) ThrowSystemError(error);
    newName_ = std::move(kept);
    keep_ = true;
    // In full: the next run may start from any directory.
    const std::string directory = system_.FullPath(newDirFd_);
    keptPath_ = PathInDirectory(directory.empty() ? newDirPath_ : directory, newName_);
    return;
  }
  ThrowSystemError(SystemErrorFor(std::errc::file_exists));
}

std::error_code FileReplacement::DropKeptFile() {
  if (const std::error_code error = system_.RemoveHeld(newDirFd_, newName_, file_)) return error;
  newName_.clear();
  keep_ = false;
  return {};
}

CommitOutcome FileReplacement::CopyInPlace(BreakHold& breaks) {
  // The complete new list gets a name, on the disk, before the first byte of
  // the list is overwritten, so that it outlives whatever happens to the copy.
  KeepNewFile();
  if (const std::error_code error = system_.SyncDirectory(newDirFd_)) {
    (void)DropKeptFile();
    ThrowSystemError(error);
  }
  breaks.Hold();
  const auto giveUp = [&] {
    (void)DropKeptFile();
    breaks.Release();
  };
  bool unchanged = false;
  try {
    unchanged = ListStillAsRead();
  } catch (const IoError&) {
    giveUp();
    throw;
  }
  if (!unchanged) {
    giveUp();
    return CommitOutcome::kListChanged;
  }
  File& list = place_.file;
  // Until the copy is whole, every later run on this list, wherever it is
  // started, must know the list may be damaged: no copy without the mark.
  DamageMark mark;
  if (const std::error_code error = system_.SetMark(list, keptPath_, mark)) {
    giveUp();
    IoError failure(error, IoLocation::From(Here::current()));
    failure.SetNote("Error! Ohne Vermerk in " + RecordDirectoryPath() +
                    " wird die Liste nicht ueberschrieben; sie bleibt, wie sie war..");
    throw failure;
  }
  const bool held = HoldOffWritersAwhile(system_, list);
  CopyEnd end = CopyEnd::kWhole;
  try {
    end = CopyOver(system_, file_, list, place_.asRead);
  } catch (const IoError& error) {
    if (held) system_.LetWritersIn(list);
    // Breaks stay held: the report of this failure must not be cut.
    throw PartialRewrite(error, keptPath_);
  }
  if (held) system_.LetWritersIn(list);
  switch (end) {
    case CopyEnd::kWhole:
      // The list is whole again: its kept copy and then its mark go while a
      // break is still held off, since a break at the end of the hold ends
      // the run at once. A kept copy that stays keeps the mark that names
      // it, and is reported as after a copy cut short: a later run would
      // take it for one.
      if (const std::error_code error = DropKeptFile()) {
        throw PartialRewrite(IoError(error, IoLocation::From(Here::current())), keptPath_);
      }
      system_.ClearMark(list, mark);
      breaks.Release();
      return CommitOutcome::kReplaced;
    case CopyEnd::kUntouched:
      system_.ClearMark(list, mark);
      giveUp();
      return CommitOutcome::kListChanged;
    case CopyEnd::kWrittenMeanwhile:
      break;
  }
  // The list keeps its mark, and the complete new list stays kept; breaks
  // stay held until that has been reported.
  return CommitOutcome::kChangedDuringCopy;
}

}  // namespace vukro
