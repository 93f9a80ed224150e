// The real system as the replacement of a list meets it: each question
// handed to this system's twin (atomic_replace_system.h), or to the file
// services both systems share.
#include "platform/replace_system.h"

#include "platform/atomic_replace_system.h"
#include "platform/file_system.h"
#include "platform/files_system.h"
#include "platform/path_walk.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// Keeps no state of its own, so one object can serve the whole program. Where a method has the
// name of the free function it calls, the vukro:: prefix is needed: inside the class the member
// hides that function, and the bare call would run the method again without end.
class RealSystem final : public ReplaceSystem {
 public:
  std::optional<FileSnapshot> Snapshot(const File& file) override { return SnapshotOf(file); }
  NameSnapshot SnapshotOfName(int dirFd, const std::string& name) override {
    NameSnapshot look{vukro::SnapshotOfName(dirFd, name), {}};
    // Read right after the failed look, before another system call can overwrite it; with a
    // snapshot the error stays empty.
    if (!look.snapshot) look.error = LastSystemError();
    return look;
  }
  bool IsRegular(const File& file) override { return IsRegularFile(file); }
  bool OwnedByThisUser(const File& file) override { return vukro::OwnedByThisUser(file); }
  bool OthersMayRenameIn(int dirFd) override { return vukro::OthersMayRenameIn(dirFd); }
  std::string FullPath(int dirFd) override { return FullPathOf(dirFd); }
  bool NameIsMissing(std::error_code error) override { return vukro::NameIsMissing(error); }

  std::vector<std::string> NamesIn(int dirFd,
                                   const std::function<bool(std::string_view)>& wanted) override {
    return vukro::NamesIn(dirFd, wanted);
  }
  File OpenToLook(int dirFd, const std::string& name, bool forRemoval) override {
    return vukro::OpenToLook(dirFd, name, forRemoval);
  }
  // The path is walked from dirFd for reading only. File and directory are moved out of the local
  // walk, so both stay open for as long as the caller keeps the result.
  KeptCopyOpening OpenKeptCopy(int dirFd, const std::string& path) override {
    PathWalk walk = WalkPath(dirFd, path, {.access = FileAccess::kRead});
    return {std::move(walk.file), walk.error, std::move(walk.directory)};
  }
  // On Windows this is true for every file, because OpenToLook shares with nobody: a file that a
  // run holds fails to open there, and HeldOpenElsewhere recognises that error.
  bool HeldByNoRun(const File& file) override { return vukro::HeldByNoRun(file); }
  bool HeldOpenElsewhere(std::error_code error) override { return vukro::HeldOpenElsewhere(error); }
  // Windows deletes through the handle and ignores dirFd and name, so the file must come from
  // OpenToLook with forRemoval true; the name goes once the handle is closed.
  std::error_code RemoveHeld(int dirFd, const std::string& name, const File& file) override {
    return RemoveHeldFile(dirFd, name, file);
  }

  ReplaceFacts FactsAtStart(const ListPlace& place) override { return vukro::FactsAtStart(place); }
  // Windows returns false and leaves the error untouched, which sends the caller on to
  // CreateNamed.
  bool CreateUnnamed(int dirFd, File& file, std::error_code& error) override {
    return CreateUnnamedFile(dirFd, file, error);
  }
  std::error_code CreateNamed(int dirFd, const std::string& name, File& file) override {
    return CreateNamedFile(dirFd, name, file);
  }
  std::error_code Rename(File& file, int dirFd, const std::string& from,
                         const std::string& to) override {
    return RenameNewFile(file, dirFd, from, to);
  }
  // An attribute the new file refuses is no error on Windows: only kept.attributes turns false,
  // which makes DecideReplaceWay choose the copy in place.
  std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept) override {
    return vukro::CarryMetadata(list, fresh, kept);
  }
  std::error_code Sync(const File& file) override { return SyncFile(file.fd()); }
  std::error_code SyncDirectory(int dirFd) override { return vukro::SyncDirectory(dirFd); }

  // On Windows fresh is closed before the replacement is tried, so even after a failure it must be
  // opened through OpenNewFileAgain before further use.
  ReplaceResult ReplaceList(const ListPlace& place, int dirFd, const std::string& name,
                            File& fresh) override {
    return ReplaceListWith(place, dirFd, name, fresh);
  }
  File OpenNewFileAgain(int dirFd, const std::string& name) override {
    return vukro::OpenNewFileAgain(dirFd, name);
  }
  std::error_code MoveToListsName(int dirFd, const std::string& name,
                                  const ListPlace& place) override {
    return vukro::MoveToListsName(dirFd, name, place);
  }
  bool HoldOffWriters(const File& list) override { return vukro::HoldOffWriters(list); }
  void LetWritersIn(const File& list) override { vukro::LetWritersIn(list); }

  std::optional<DamageMark> FindMark(const File& list) override { return FindDamageMark(list); }
  std::error_code SetMark(const File& list, const std::string& keptPath,
                          DamageMark& mark) override {
    return SetDamageMark(list, keptPath, mark);
  }
  void ClearMark(const File& list, const DamageMark& mark) override { ClearDamageMark(list, mark); }
};

}  // namespace

// The object is built at the first call, and every later call returns the same one.
ReplaceSystem& ThisSystemReplaces() {
  static RealSystem system;
  return system;
}

}  // namespace vukro
