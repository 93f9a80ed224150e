// The rules of the walk, run against a tree in memory that behaves like
// POSIX or like Windows: which links are followed, which last names are
// refused, and that the file opened is the one that was judged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "platform/path_walk_system.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

enum class Kind { kPosix, kWindows };

/// One name in the tree.
struct Entry {
  enum Type { kFile, kDirectory, kLink, kDevice } type = kFile;
  std::string target;       // of a link
  bool shared = false;      // a directory others may change
  bool kernel = false;      // a directory of a kernel file system
  bool unreadable = false;  // a link only the system can follow (Windows)
  bool readOnly = false;    // a file that may not be written
  bool oneName = true;      // a file with no second name
  bool trusted = true;      // a file nobody else can have moved here
};

/// A directory; `shared` where others may change it.
Entry Directory(bool shared = false, bool kernel = false) {
  Entry entry;
  entry.type = Entry::kDirectory;
  entry.shared = shared;
  entry.kernel = kernel;
  return entry;
}

/// A link to `target`.
Entry Link(const std::string& target, bool unreadable = false) {
  Entry entry;
  entry.type = Entry::kLink;
  entry.target = target;
  entry.unreadable = unreadable;
  return entry;
}

/// A regular file, or with `device` a FIFO.
Entry Plain(bool oneName = true, bool trusted = true, bool readOnly = false, bool device = false) {
  Entry entry;
  entry.type = device ? Entry::kDevice : Entry::kFile;
  entry.oneName = oneName;
  entry.trusted = trusted;
  entry.readOnly = readOnly;
  return entry;
}

/// The tree, and one step that goes wrong.
struct Tree {
  Kind kind = Kind::kPosix;
  std::map<std::string, Entry> entries;  // by full path, "/" first
  std::string swapBeforeOpening;         // this file is another once it is opened
  std::string plantBeforeCreating;       // this name is made, as a link, just before
  std::set<std::string> created;
};

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::error_code Error(std::errc condition) { return SystemErrorFor(condition); }

/// A walk's directory in the tree; every file and directory a memfd of its
/// own, so that what is opened can be told apart.
class FakeWalk final : public WalkSystem {
 public:
  explicit FakeWalk(Tree& tree) : tree_(tree) {}

  const WalkErrors& Errors() const override {
    static const WalkErrors errors{Error(std::errc::no_such_file_or_directory),
                                   Error(std::errc::is_a_directory),
                                   Error(std::errc::too_many_symbolic_link_levels),
                                   Error(std::errc::io_error), Error(std::errc::permission_denied)};
    return errors;
  }
  bool Begin(int, std::string_view path, const FinalOpening&, PathWalk&,
             PathSteps& steps) override {
    steps = Split(path);
    return true;
  }
  PathSteps Split(std::string_view path) const override {
    const std::string separators = tree_.kind == Kind::kWindows ? "/\\" : "/";
    PathSteps steps;
    if (!path.empty() && separators.find(path[0]) != std::string::npos) steps.root.assign(1, '/');
    std::size_t at = 0;
    while (at <= path.size()) {
      const std::size_t end = std::min(path.find_first_of(separators, at), path.size());
      if (end > at) steps.names.emplace_back(path.substr(at, end - at));
      at = end + 1;
    }
    return steps;
  }
  std::error_code EnterRoot(const std::string&) override {
    here_.assign(1, '/');
    return {};
  }
  std::error_code Enter(const std::string& name, bool follow) override {
    if (name == ".") return {};
    if (name == "..") {
      here_ = Parent(here_);
      return {};
    }
    std::string path = Join(here_, name);
    if (follow) path = tree_.entries[path].target;
    const auto found = tree_.entries.find(path);
    if (found == tree_.entries.end()) return Error(std::errc::no_such_file_or_directory);
    if (found->second.type != Entry::kDirectory) return Error(std::errc::not_a_directory);
    here_ = path;
    return {};
  }
  NameLook Look(const std::string& name) override {
    seen_ = Join(here_, name);
    target_.clear();
    NameLook look;
    const auto found = tree_.entries.find(seen_);
    look.exists = found != tree_.entries.end();
    look.missing = !look.exists;
    if (!look.exists) look.error = Error(std::errc::no_such_file_or_directory);
    look.link = look.exists && found->second.type == Entry::kLink;
    return look;
  }
  std::optional<FileId> LookedId() const override {
    return IdOfPath(target_.empty() ? seen_ : target_);
  }
  LinkFollowing FollowLink(const std::string&) override {
    const Entry& link = tree_.entries[seen_];
    LinkFollowing following;
    following.kind = link.unreadable ? LinkFollowing::kBySystem : LinkFollowing::kTarget;
    following.target = link.target;
    return following;
  }
  bool Shared() override { return tree_.entries[here_].shared; }
  bool OnKernelFileSystem() override { return tree_.entries[here_].kernel; }
  std::error_code Create(const std::string& name, const FinalOpening&, File& file) override {
    const std::string path = Join(here_, name);
    if (path == tree_.plantBeforeCreating) {
      tree_.plantBeforeCreating.clear();
      tree_.entries[path] = Link("/private/list.na");
      return Error(std::errc::file_exists);
    }
    tree_.entries[path] = Entry{};
    tree_.created.insert(path);
    file = Open(path);
    return {};
  }
  TargetLook LookAtTarget(const std::string&, bool follow) override {
    target_ = follow ? tree_.entries[seen_].target : seen_;
    const Entry& entry = tree_.entries[target_];
    TargetLook look;
    look.regular = entry.type == Entry::kFile;
    look.oneName = entry.oneName;
    look.trusted = entry.trusted;
    return look;
  }
  std::error_code OpenTarget(FileAccess access, const FinalOpening&, File& file) override {
    if (access != FileAccess::kRead && tree_.entries[target_].readOnly) {
      return Error(std::errc::permission_denied);
    }
    // Somebody put another file in its place between the look and now,
    // which a system that opens by name again reaches.
    file = Open(target_ == tree_.swapBeforeOpening ? target_ + " (swapped)" : target_);
    access_ = access;
    return {};
  }
  std::optional<FileId> OpenedId(const File& file) const override {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) return std::nullopt;
    return FileId{1, static_cast<std::uint64_t>(info.st_ino)};
  }
  bool RefusesWriting(std::error_code error) const override {
    return error == std::errc::permission_denied;
  }
  std::string DirectoryPath(std::string_view) const override { return here_; }
  File TakeDirectory() override { return Open(here_); }

  /// How the last target was opened.
  FileAccess access() const { return access_; }

 private:
  /// The in-memory file of `path`, made on first use.
  File Open(const std::string& path) const {
    int& fd = files_[path];
    if (fd == 0) fd = ::memfd_create(path.c_str(), MFD_CLOEXEC);
    return File(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  }
  std::optional<FileId> IdOfPath(const std::string& path) const { return OpenedId(Open(path)); }

  Tree& tree_;
  std::string here_ = "/";
  std::string seen_;
  std::string target_;
  FileAccess access_ = FileAccess::kRead;
  // Shared by the walks of one test, and left open until its end.
  static inline std::map<std::string, int> files_;
};

/// A tree as a cron job meets it: a private directory with the list, a
/// shared one, and a kernel file system.
Tree BaseTree(Kind kind) {
  Tree tree;
  tree.kind = kind;
  tree.entries = {
      {"/", Directory()},
      {"/private", Directory()},
      {"/private/list.na", Plain()},
      {"/private/link", Link("list.na")},
      {"/private/loop", Link("loop")},
      {"/private/locked.na", Plain(true, true, true)},
      {"/private/fifo", Plain(true, true, false, true)},
      {"/shared", Directory(true)},
      {"/shared/link", Link("../private/list.na")},
      {"/shared/hop", Link("/private")},
      {"/shared/mine.na", Plain()},
      {"/shared/linked.na", Plain(false)},
      {"/shared/theirs.na", Plain(true, false)},
      {"/shared/fifo", Plain(true, true, false, true)},
      {"/proc", Directory(false, true)},
      {"/proc/status", Plain()},
  };
  if (kind == Kind::kWindows) {
    // A kind of link the program cannot read: Windows follows it.
    tree.entries["/private/other"] = Link("/private/list.na", true);
  }
  return tree;
}

TEST(WalkRules, LinksAndLastNamesAreJudgedByTheRulesOnEitherSystem) {
  const FinalOpening read{.access = FileAccess::kRead};
  const FinalOpening write{.access = FileAccess::kReadWrite};
  const FinalOpening create{.access = FileAccess::kWrite, .create = true};
  const FinalOpening log{.access = FileAccess::kWrite, .create = true, .devices = true};
  const struct {
    const char* what;
    std::string path;
    FinalOpening final;
    WalkRefusal refusal;
    bool opened;
    std::string directoryPath;  // of an opened file
  } cases[] = {
      {"a plain file", "private/list.na", write, WalkRefusal::kNone, true, "/private"},
      {"dots on the way", "private/../private/./list.na", read, WalkRefusal::kNone, true,
       "/private"},
      {"a link where nobody else plants names", "private/link", write, WalkRefusal::kNone, true,
       "/private"},
      {"a link where others may change names", "shared/link", read, WalkRefusal::kSharedLink, false,
       ""},
      {"a directory link on the way", "shared/hop/list.na", read, WalkRefusal::kSharedLink, false,
       ""},
      {"the user's own file where others may change names", "shared/mine.na", write,
       WalkRefusal::kNone, true, "/shared"},
      {"a file with a second name, written", "shared/linked.na", write, WalkRefusal::kHardLinks,
       false, ""},
      {"a file with a second name, read", "shared/linked.na", read, WalkRefusal::kNone, true,
       "/shared"},
      {"a file somebody else can have moved there", "shared/theirs.na", write,
       WalkRefusal::kUntrustedFile, false, ""},
      {"a device where others can put one", "shared/fifo", log, WalkRefusal::kNotRegular, false,
       ""},
      {"a device where nobody else can", "private/fifo", log, WalkRefusal::kNone, true, "/private"},
      {"a device as a list", "private/fifo", write, WalkRefusal::kNotRegular, false, ""},
      {"a kernel file", "/proc/status", write, WalkRefusal::kPseudoFile, false, ""},
      {"a new log", "shared/new.log", create, WalkRefusal::kNone, true, "/shared"},
  };
  for (const Kind kind : {Kind::kPosix, Kind::kWindows}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind == Kind::kPosix ? "POSIX: " : "Windows: ") + c.what);
      Tree tree = BaseTree(kind);
      FakeWalk system(tree);
      const PathWalk walk = WalkPathWith(system, kWorkingDirectory, c.path, c.final);
      EXPECT_EQ(walk.refusal, c.refusal);
      EXPECT_EQ(walk.file.is_open(), c.opened);
      if (c.opened) {
        EXPECT_EQ(walk.directoryPath, c.directoryPath);
      }
      EXPECT_EQ(tree.created.contains("/shared/new.log"), c.path == "shared/new.log");
    }
  }
}

TEST(WalkRules, WhatGoesWrongOnTheWayEndsTheWalkWithItsError) {
  for (const Kind kind : {Kind::kPosix, Kind::kWindows}) {
    SCOPED_TRACE(kind == Kind::kPosix ? "POSIX" : "Windows");
    {
      Tree tree = BaseTree(kind);
      FakeWalk system(tree);
      const PathWalk walk = WalkPathWith(system, kWorkingDirectory, "private/loop", {});
      EXPECT_EQ(walk.error, std::errc::too_many_symbolic_link_levels);
      EXPECT_FALSE(walk.file.is_open());
    }
    {
      // Another file took the name between the look and the opening.
      Tree tree = BaseTree(kind);
      tree.swapBeforeOpening = "/private/list.na";
      FakeWalk system(tree);
      const PathWalk walk = WalkPathWith(system, kWorkingDirectory, "private/list.na", {});
      EXPECT_TRUE(walk.replaced);
      EXPECT_FALSE(walk.file.is_open());
    }
    {
      // A link planted where the log was to be made is judged as a link.
      Tree tree = BaseTree(kind);
      tree.plantBeforeCreating = "/shared/new.log";
      FakeWalk system(tree);
      const PathWalk walk = WalkPathWith(system, kWorkingDirectory, "shared/new.log",
                                         {.access = FileAccess::kWrite, .create = true});
      EXPECT_EQ(walk.refusal, WalkRefusal::kSharedLink);
      EXPECT_TRUE(tree.created.empty());
    }
    {
      // Refused for writing: opened for reading where the caller allows it.
      Tree tree = BaseTree(kind);
      FakeWalk system(tree);
      const PathWalk walk =
          WalkPathWith(system, kWorkingDirectory, "private/locked.na",
                       {.access = FileAccess::kReadWrite, .readOnlyFallback = true});
      EXPECT_TRUE(walk.file.is_open());
      EXPECT_EQ(walk.writeError, std::errc::permission_denied);
      EXPECT_EQ(system.access(), FileAccess::kRead);
      EXPECT_FALSE(WalkPathWith(system, kWorkingDirectory, "private/locked.na",
                                {.access = FileAccess::kReadWrite})
                       .file.is_open());
    }
    for (const std::string path : {"", "private/missing.na", "private/list.na/.."}) {
      Tree tree = BaseTree(kind);
      FakeWalk system(tree);
      EXPECT_FALSE(WalkPathWith(system, kWorkingDirectory, path, {}).file.is_open()) << path;
    }
  }
  // Windows follows a link the program cannot read; where nobody else plants
  // names, that is the user's own doing.
  Tree tree = BaseTree(Kind::kWindows);
  FakeWalk system(tree);
  EXPECT_TRUE(WalkPathWith(system, kWorkingDirectory, "private/other", {}).file.is_open());
}

}  // namespace
}  // namespace vukro
