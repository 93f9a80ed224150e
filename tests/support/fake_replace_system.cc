/*
 * Keeps two directories as maps from names to nodes, and backs each node with a real memfd so that
 * code under test reads and writes through ordinary descriptors. A descriptor handed in is turned
 * back into its node or directory by inode, so duplicates work as well as the first one. PlaceList
 * must come first, because it sets the list that later steps compare against or append to.
 * Creating, renaming, replacing and removing then change only the maps and link counts, while the
 * chosen kind, facts and fault decide which step is refused or left half done.
 */
#include "support/fake_replace_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/system_error.h"

namespace vukro::testing {
namespace {

/// A new in-memory file, or an in-memory stand-in for a directory.
int NewMemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no in-memory files here");
  return fd;
}

// Gives 0 when fstat fails, which the lookups below then treat as an unknown file or directory.
unsigned long InodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<unsigned long>(info.st_ino) : 0;
}

std::error_code ErrorFor(std::errc condition) { return SystemErrorFor(condition); }

}  // namespace

// One file apart from its names: links counts the names leading to it, and may include one that no
// directory here holds.
struct FakeReplaceSystem::Node {
  File content;
  int links = 0;
  bool mine = true;  // this user's
  std::optional<DamageMark> mark;
};

// The descriptor holds no entries and serves only as an identity for DirectoryOf. The node
// pointers don't own anything; nodes_ does.
struct FakeReplaceSystem::Directory {
  File fd;
  std::string path;
  std::map<std::string, Node*> names;
};

FakeReplaceSystem::FakeReplaceSystem(FakeKind kind, const FakeFacts& facts, FakeFault fault)
    : kind_(kind), facts_(facts), fault_(fault) {
  lists_ = std::make_unique<Directory>(Directory{File(NewMemoryFile("lists")), "/lists", {}});
  work_ = std::make_unique<Directory>(Directory{File(NewMemoryFile("work")), "/work", {}});
}

// Defined here because the unique_ptr members need Node and Directory to be complete when they are
// destroyed.
FakeReplaceSystem::~FakeReplaceSystem() = default;

// The node starts with no links, so a caller that gives it a name must count that name. It stays
// in nodes_ until the fake goes, even after its last name is removed, which keeps the raw pointers
// in the maps and list_ valid.
FakeReplaceSystem::Node* FakeReplaceSystem::NewNode(const std::string& content) {
  File file(NewMemoryFile("node"));
  file.WriteAt(content.data(), content.size(), 0);
  const unsigned long inode = InodeOf(file.fd());
  auto node = std::make_unique<Node>();
  node->content = std::move(file);
  Node* made = node.get();
  nodes_[inode] = std::move(node);
  return made;
}

// A duplicate has the same inode, so NodeOf finds the node again, and the caller can close it
// without closing the node's own. The 3 keeps it clear of the standard streams.
File FakeReplaceSystem::Open(Node& node) const {
  return File(::fcntl(node.content.fd(), F_DUPFD_CLOEXEC, 3));
}

// Null for a closed file and for a directory's descriptor, since only NewNode registers inodes.
// IsRegular relies on that.
FakeReplaceSystem::Node* FakeReplaceSystem::NodeOf(const File& file) const {
  if (!file.is_open()) return nullptr;
  const auto found = nodes_.find(InodeOf(file.fd()));
  return found == nodes_.end() ? nullptr : found->second.get();
}

FakeReplaceSystem::Directory* FakeReplaceSystem::DirectoryOf(int dirFd) const {
  const unsigned long inode = InodeOf(dirFd);
  if (inode == InodeOf(lists_->fd.fd())) return lists_.get();
  if (inode == InodeOf(work_->fd.fd())) return work_.get();
  return nullptr;
}

ListPlace FakeReplaceSystem::PlaceList(const std::string& content) {
  list_ = NewNode(content);
  // With hardLinks the second name is only counted: links is 2 while the directory shows just
  // list.na.
  list_->links = facts_.hardLinks ? 2 : 1;
  list_->mine = !facts_.stickyAndForeign;
  lists_->names["list.na"] = list_;
  ListPlace place;
  place.file = Open(*list_);
  place.directory = File(::fcntl(lists_->fd.fd(), F_DUPFD_CLOEXEC, 3));
  place.name = "list.na";
  place.directoryPath = "lists";
  // Taken after links is set, because the snapshot copies the link count from the node.
  place.asRead = *Snapshot(place.file);
  return place;
}

int FakeReplaceSystem::workDirFd() const { return work_->fd.fd(); }

std::set<std::string> FakeReplaceSystem::ListDirectoryNames() const {
  std::set<std::string> names;
  for (const auto& [name, node] : lists_->names) names.insert(name);
  return names;
}

std::set<std::string> FakeReplaceSystem::WorkDirectoryNames() const {
  std::set<std::string> names;
  for (const auto& [name, node] : work_->names) names.insert(name);
  return names;
}

std::string FakeReplaceSystem::ContentOf(const std::string& name, bool inListDirectory) const {
  const Directory& directory = inListDirectory ? *lists_ : *work_;
  const auto found = directory.names.find(name);
  if (found == directory.names.end()) return "(none)";
  std::string text(static_cast<std::size_t>(found->second->content.Size()), '\0');
  // Cut to what ReadAt returned, so a short read leaves no zero bytes at the end.
  text.resize(found->second->content.ReadAt(text.data(), text.size(), 0));
  return text;
}

// Compares nodes, not content: a copy in place keeps this true, while a replacement makes it false
// even if the bytes are equal.
bool FakeReplaceSystem::ListIsTheSameFile() const {
  const auto found = lists_->names.find("list.na");
  return found != lists_->names.end() && found->second == list_;
}

bool FakeReplaceSystem::ListMarked() const { return list_ != nullptr && list_->mark.has_value(); }

// Writes to the file that was read at the start, whatever name it has by now.
void FakeReplaceSystem::AppendToList(const std::string& text) {
  list_->content.WriteAt(text.data(), text.size(), list_->content.Size());
}

std::optional<FileSnapshot> FakeReplaceSystem::Snapshot(const File& file) {
  const Node* node = NodeOf(file);
  struct stat info {};
  if (node == nullptr || ::fstat(file.fd(), &info) != 0) return std::nullopt;
  // Size, times and inode are the memfd's real ones, so writes show up here. The link count comes
  // from the node because the names exist only in the maps.
  return FileSnapshot{{7, info.st_ino},
                      info.st_size,
                      info.st_mtim,
                      info.st_ctim,
                      static_cast<std::uint64_t>(node->links)};
}

NameSnapshot FakeReplaceSystem::SnapshotOfName(int dirFd, const std::string& name) {
  Directory* directory = DirectoryOf(dirFd);
  // Checked before the [] below, which would otherwise insert a null node under the missing name.
  if (directory == nullptr || !directory->names.contains(name)) {
    return {std::nullopt, ErrorFor(std::errc::no_such_file_or_directory)};
  }
  return {Snapshot(Open(*directory->names[name])), {}};
}

bool FakeReplaceSystem::IsRegular(const File& file) { return NodeOf(file) != nullptr; }

bool FakeReplaceSystem::OwnedByThisUser(const File& file) {
  const Node* node = NodeOf(file);
  return node != nullptr && node->mine;
}

bool FakeReplaceSystem::OthersMayRenameIn(int /*dirFd*/) { return false; }

std::string FakeReplaceSystem::FullPath(int dirFd) {
  const Directory* directory = DirectoryOf(dirFd);
  return directory == nullptr ? std::string() : directory->path;
}

bool FakeReplaceSystem::NameIsMissing(std::error_code error) {
  return error == std::errc::no_such_file_or_directory;
}

std::vector<std::string> FakeReplaceSystem::NamesIn(
    int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  if (const Directory* directory = DirectoryOf(dirFd)) {
    for (const auto& [name, node] : directory->names) {
      if (wanted(name)) names.push_back(name);
    }
  }
  return names;
}

File FakeReplaceSystem::OpenToLook(int dirFd, const std::string& name, bool /*forRemoval*/) {
  Directory* directory = DirectoryOf(dirFd);
  if (directory == nullptr || !directory->names.contains(name)) return File();
  return Open(*directory->names[name]);
}

KeptCopyOpening FakeReplaceSystem::OpenKeptCopy(int dirFd, const std::string& path) {
  Directory* directory = DirectoryOf(dirFd);
  std::string name = path;
  // An absolute path overrides dirFd: "/work/a" leads to the working directory and the name "a".
  // Any other path is looked up unchanged in dirFd's directory.
  for (Directory* absolute : {lists_.get(), work_.get()}) {
    if (path.starts_with(absolute->path + "/")) {
      directory = absolute;
      name = path.substr(absolute->path.size() + 1);
    }
  }
  KeptCopyOpening opening;
  opening.file = directory == nullptr ? File() : OpenToLook(directory->fd.fd(), name, false);
  if (!opening.file.is_open()) {
    opening.error = ErrorFor(std::errc::no_such_file_or_directory);
    return opening;
  }
  opening.directory = File(::fcntl(directory->fd.fd(), F_DUPFD_CLOEXEC, 3));
  return opening;
}

bool FakeReplaceSystem::HeldByNoRun(const File& /*file*/) { return true; }

bool FakeReplaceSystem::HeldOpenElsewhere(std::error_code /*error*/) { return false; }

std::error_code FakeReplaceSystem::RemoveHeld(int dirFd, const std::string& name,
                                              const File& file) {
  Directory* directory = DirectoryOf(dirFd);
  Node* node = NodeOf(file);
  if (directory == nullptr || node == nullptr) return {};
  const auto found = directory->names.find(name);
  // The name goes only if it still leads to the file held open, so another file that has taken the
  // name stays. That case returns no error either.
  if (found == directory->names.end() || found->second != node) return {};
  directory->names.erase(found);
  --node->links;
  return {};
}

ReplaceFacts FakeReplaceSystem::FactsAtStart(const ListPlace& /*place*/) {
  ReplaceFacts facts;
  // Windows knows a directory's rights only by trying.
  if (kind_ == FakeKind::kWindows) return facts;
  facts.directoryWritable = !facts_.readOnlyDirectory;
  facts.directorySticky = facts_.stickyAndForeign;
  facts.mayReplaceInSticky = !facts_.stickyAndForeign;
  facts.listOnOwnMount = facts_.ownMount;
  return facts;
}

bool FakeReplaceSystem::CreateUnnamed(int dirFd, File& file, std::error_code& error) {
  // Leaves error untouched, unlike the refusal below: this system has no unnamed files, so false
  // carries no reason.
  if (kind_ == FakeKind::kWindows || !facts_.unnamedFiles) return false;
  if (DirectoryOf(dirFd) == lists_.get() && facts_.readOnlyDirectory) {
    error = ErrorFor(std::errc::permission_denied);
    return false;
  }
  // The node has no links yet; Rename with an empty `from` gives it its first name.
  file = Open(*NewNode(""));
  return true;
}

std::error_code FakeReplaceSystem::CreateNamed(int dirFd, const std::string& name, File& file) {
  Directory* directory = DirectoryOf(dirFd);
  // Both refusals concern the list's directory alone, so the same call for the working directory
  // still succeeds.
  if (directory == lists_.get() &&
      (facts_.readOnlyDirectory || fault_ == FakeFault::kNewFileBesideListRefused)) {
    return ErrorFor(std::errc::permission_denied);
  }
  if (directory->names.contains(name)) return ErrorFor(std::errc::file_exists);
  Node* node = NewNode("");
  node->links = 1;
  directory->names[name] = node;
  file = Open(*node);
  return {};
}

std::error_code FakeReplaceSystem::Rename(File& file, int dirFd, const std::string& from,
                                          const std::string& to) {
  Directory* directory = DirectoryOf(dirFd);
  Node* node = NodeOf(file);
  // An existing target is never overwritten; taking over the list's name is left to ReplaceList.
  if (directory->names.contains(to)) return ErrorFor(std::errc::file_exists);
  directory->names[to] = node;
  // An unnamed file gains a name, so links goes from 0 to 1. A named one swaps names and its count
  // stays.
  if (from.empty()) {
    ++node->links;
  } else {
    directory->names.erase(from);
  }
  return {};
}

std::error_code FakeReplaceSystem::CarryMetadata(const File& list, File& fresh,
                                                 KeptMetadata& kept) {
  // Only root may give a file away, which Windows' ReplaceFileW does itself.
  const bool foreign = !NodeOf(list)->mine || fault_ == FakeFault::kOwnerNotKept;
  // On POSIX a foreign owner makes both flags false; kAttributeNotKept alone leaves ownerAndGroup
  // true and attributes false. The outcome is told through `kept`, as the call itself returns no
  // error.
  kept.ownerAndGroup = kind_ == FakeKind::kWindows || !foreign;
  kept.attributes = kept.ownerAndGroup && fault_ != FakeFault::kAttributeNotKept;
  NodeOf(fresh)->mine = !foreign;
  return {};
}

std::error_code FakeReplaceSystem::Sync(const File& file) {
  // Faults strike only the list that was read, so syncing a new file or a kept copy succeeds.
  if (NodeOf(file) != list_) return {};
  if (fault_ == FakeFault::kListSyncFails) return ErrorFor(std::errc::io_error);
  // The sync still reports success, so only the list's changed size, content or times reveal the
  // append.
  if (fault_ == FakeFault::kAppendDuringCopy) AppendToList("late\r\n");
  return {};
}

std::error_code FakeReplaceSystem::SyncDirectory(int /*dirFd*/) {
  if (fault_ == FakeFault::kDirectorySyncFails) return ErrorFor(std::errc::io_error);
  return {};
}

ReplaceResult FakeReplaceSystem::ReplaceList(const ListPlace& place, int dirFd,
                                             const std::string& name, File& fresh) {
  Directory* directory = DirectoryOf(dirFd);
  Node* node = directory->names[name];
  // The old list loses a link before its name is pointed at the new node; afterwards the old node
  // could not be reached by that name. With hardLinks its count drops from 2 to 1.
  const auto takeListsName = [&] {
    directory->names.erase(name);
    --lists_->names[place.name]->links;
    lists_->names[place.name] = node;
  };
  if (kind_ == FakeKind::kPosix) {
    switch (fault_) {
      case FakeFault::kReplaceRefused:
        return {ReplaceEnd::kRefused, ErrorFor(std::errc::cross_device_link)};
      case FakeFault::kReplaceFails:
        return {ReplaceEnd::kFailed, ErrorFor(std::errc::io_error)};
      default:
        takeListsName();
        return {};
    }
  }
  // ReplaceFileW opens the new file itself.
  fresh.CloseQuietly();
  // All three Windows failures return the same uncertain result and error, so a caller must look
  // at the names to learn what happened.
  const std::error_code refused = ErrorFor(std::errc::permission_denied);
  switch (fault_) {
    case FakeFault::kReplaceRefused:
      return {ReplaceEnd::kUncertain, refused};
    case FakeFault::kReplaceFails:
      // Somebody else's file has the new file's name now.
      --node->links;
      directory->names[name] = NewNode("somebody's\r\n");
      directory->names[name]->links = 1;
      return {ReplaceEnd::kUncertain, refused};
    case FakeFault::kReplaceHalfDone:
    case FakeFault::kReplaceHalfDoneMoveFails:
      // The list's name is now gone and the new file keeps its own, the state from which
      // MoveToListsName finishes the job.
      --lists_->names[place.name]->links;
      lists_->names.erase(place.name);
      return {ReplaceEnd::kUncertain, refused};
    default:
      takeListsName();
      return {};
  }
}

File FakeReplaceSystem::OpenNewFileAgain(int dirFd, const std::string& name) {
  return OpenToLook(dirFd, name, false);
}

std::error_code FakeReplaceSystem::MoveToListsName(int dirFd, const std::string& name,
                                                   const ListPlace& place) {
  // Fails before touching the maps, so the new file remains under its own name.
  if (fault_ == FakeFault::kReplaceHalfDoneMoveFails) return ErrorFor(std::errc::io_error);
  Directory* directory = DirectoryOf(dirFd);
  lists_->names[place.name] = directory->names[name];
  directory->names.erase(name);
  return {};
}

// Only sets a flag for tests to read; AppendToList works regardless of it.
bool FakeReplaceSystem::HoldOffWriters(const File& /*list*/) {
  writersHeldOff_ = true;
  return true;
}

void FakeReplaceSystem::LetWritersIn(const File& /*list*/) { writersHeldOff_ = false; }

std::optional<DamageMark> FakeReplaceSystem::FindMark(const File& list) {
  const Node* node = NodeOf(list);
  return node == nullptr ? std::nullopt : node->mark;
}

std::error_code FakeReplaceSystem::SetMark(const File& list, const std::string& keptPath,
                                           DamageMark& mark) {
  if (fault_ == FakeFault::kMarkRefused) return ErrorFor(std::errc::permission_denied);
  // `mark` is filled in only on success. The node stores it, so it follows the file through
  // renames and does not pass to a replacement.
  mark = DamageMark{"0123456789abcdef", keptPath};
  NodeOf(list)->mark = mark;
  return {};
}

void FakeReplaceSystem::ClearMark(const File& list, const DamageMark& /*mark*/) {
  NodeOf(list)->mark.reset();
}

}  // namespace vukro::testing
