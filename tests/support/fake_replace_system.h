#pragma once

// A system in memory for the replacement of a list: two directories, the
// list's and the one the run works in, whose files are in-memory files
// (memfd) so that the run reads and writes them as any file. It behaves
// like POSIX or like Windows where the two differ, and breaks one step at a
// time as a test says.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/replace_system.h"

namespace vukro::testing {

/// Which system the fake behaves like.
enum class FakeKind { kPosix, kWindows };

/// What the fake's disk and its user are like before the run.
struct FakeFacts {
  /// The list has a second name elsewhere.
  bool hardLinks = false;
  /// POSIX: the list's directory has the sticky bit, and neither it nor the
  /// list is this user's.
  bool stickyAndForeign = false;
  /// POSIX: the file system makes files without a name.
  bool unnamedFiles = false;
  /// POSIX: this user may not add names to the list's directory.
  bool readOnlyDirectory = false;
  /// POSIX: the list is a mount point of its own.
  bool ownMount = false;
};

/// The one step that goes wrong.
enum class FakeFault {
  kNone,
  /// A new file beside the list is refused, though the directory looked
  /// writable (Windows tells only by trying).
  kNewFileBesideListRefused,
  /// The new file cannot take the list's owner (POSIX) or an attribute.
  kOwnerNotKept,
  kAttributeNotKept,
  /// The rename is refused with both files left as they were.
  kReplaceRefused,
  /// The rename fails (POSIX); on Windows, somebody took the new file's
  /// name meanwhile.
  kReplaceFails,
  /// Windows: ReplaceFileW moved the list away and left the new file under
  /// its own name, which then takes the list's name.
  kReplaceHalfDone,
  /// The same, and the new file cannot be moved to the list's name either.
  kReplaceHalfDoneMoveFails,
  /// The kept copy's name cannot be synced to the disk.
  kDirectorySyncFails,
  /// The list cannot be marked as being copied over.
  kMarkRefused,
  /// The copy's sync of the list fails: the list holds part of each.
  kListSyncFails,
  /// Another program appends to the list while the copy runs.
  kAppendDuringCopy,
};

/// The in-memory system.
class FakeReplaceSystem final : public ReplaceSystem {
 public:
  FakeReplaceSystem(FakeKind kind, const FakeFacts& facts, FakeFault fault);
  ~FakeReplaceSystem() override;

  /// The list "list.na", as OpenList would have found it with `content`.
  ListPlace PlaceList(const std::string& content);
  /// The directory the run works in.
  int workDirFd() const;
  /// The names in the list's directory and in the working directory.
  std::set<std::string> ListDirectoryNames() const;
  std::set<std::string> WorkDirectoryNames() const;
  /// The content of `name` in the list's or the working directory.
  std::string ContentOf(const std::string& name, bool inListDirectory = true) const;
  /// True when the list's name leads to the file that was read at the start.
  bool ListIsTheSameFile() const;
  /// True when the list carries a mark of a copy in place.
  bool ListMarked() const;
  /// True while writers are held off the list.
  bool WritersHeldOff() const { return writersHeldOff_; }
  /// Another program's append to the list, now.
  void AppendToList(const std::string& text);

  std::optional<FileSnapshot> Snapshot(const File& file) override;
  NameSnapshot SnapshotOfName(int dirFd, const std::string& name) override;
  bool IsRegular(const File& file) override;
  bool OwnedByThisUser(const File& file) override;
  bool OthersMayRenameIn(int dirFd) override;
  std::string FullPath(int dirFd) override;
  bool NameIsMissing(std::error_code error) override;
  std::vector<std::string> NamesIn(int dirFd,
                                   const std::function<bool(std::string_view)>& wanted) override;
  File OpenToLook(int dirFd, const std::string& name, bool forRemoval) override;
  KeptCopyOpening OpenKeptCopy(int dirFd, const std::string& path) override;
  bool HeldByNoRun(const File& file) override;
  bool HeldOpenElsewhere(std::error_code error) override;
  std::error_code RemoveHeld(int dirFd, const std::string& name, const File& file) override;
  ReplaceFacts FactsAtStart(const ListPlace& place) override;
  bool CreateUnnamed(int dirFd, File& file, std::error_code& error) override;
  std::error_code CreateNamed(int dirFd, const std::string& name, File& file) override;
  std::error_code Rename(File& file, int dirFd, const std::string& from,
                         const std::string& to) override;
  std::error_code CarryMetadata(const File& list, File& fresh, KeptMetadata& kept) override;
  std::error_code Sync(const File& file) override;
  std::error_code SyncDirectory(int dirFd) override;
  ReplaceResult ReplaceList(const ListPlace& place, int dirFd, const std::string& name,
                            File& fresh) override;
  File OpenNewFileAgain(int dirFd, const std::string& name) override;
  std::error_code MoveToListsName(int dirFd, const std::string& name,
                                  const ListPlace& place) override;
  bool HoldOffWriters(const File& list) override;
  void LetWritersIn(const File& list) override;
  std::optional<DamageMark> FindMark(const File& list) override;
  std::error_code SetMark(const File& list, const std::string& keptPath, DamageMark& mark) override;
  void ClearMark(const File& list, const DamageMark& mark) override;

 private:
  struct Node;
  struct Directory;
  Node* NodeOf(const File& file) const;
  Directory* DirectoryOf(int dirFd) const;
  Node* NewNode(const std::string& content);
  File Open(Node& node) const;

  FakeKind kind_;
  FakeFacts facts_;
  FakeFault fault_;
  std::map<unsigned long, std::unique_ptr<Node>> nodes_;  // by the memfd's inode
  std::unique_ptr<Directory> lists_;
  std::unique_ptr<Directory> work_;
  Node* list_ = nullptr;  // the list as it was read
  bool writersHeldOff_ = false;
};

}  // namespace vukro::testing
