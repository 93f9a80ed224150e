// Following a path by the program's own rules for symbolic links: another
// user's link in a directory others may write leads only to that user's own
// files; everywhere else links are followed as the kernel follows them.
#include "platform/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/shared_directory.h"
#include "platform/posix/system_calls.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ScratchDir;

constexpr uid_t kOther = 1234;
constexpr gid_t kGroup = 4321;

TEST(SharedDirectory, GroupOrOtherWriteOrAForeignOwnerMakeADirectoryShared) {
  const uid_t me = ::geteuid();
  const uid_t someoneElse = me == kOther ? kOther + 1 : kOther;
  const struct {
    mode_t mode;
    uid_t owner;
    bool shared;
  } cases[] = {
      {0755, me, false},         {0700, 0, false},          {01777, 0, true},
      {02775, 0, true},          {0757, me, true},          {0775, me, true},
      {0755, someoneElse, true}, {0700, someoneElse, true}, {01755, me, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSharedDirectory(c.mode, c.owner), c.shared)
        << std::oct << c.mode << std::dec << " owned by " << c.owner;
  }
}

/// A tree of directories as root's cron job meets them: a private one, a
/// sticky world-writable one and a group-writable one, with files and links
/// of root and of another user.
class LinkWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    for (const auto& [name, mode, group] :
         {std::tuple{"private", 0755, 0}, {"sticky", 01777, 0}, {"group", 02775, kGroup}}) {
      ASSERT_EQ(::mkdirat(dir_.fd(), name, 0700), 0);
      ASSERT_EQ(::fchownat(dir_.fd(), name, 0, static_cast<gid_t>(group), 0), 0);
      ASSERT_EQ(::fchmodat(dir_.fd(), name, static_cast<mode_t>(mode), 0), 0);
    }
    Put("secret", "root only\n", 0);
    Put("theirs", "the other's\n", kOther);
    ASSERT_EQ(::mkdirat(dir_.fd(), "theirdir", 0755), 0);
    ASSERT_EQ(::fchownat(dir_.fd(), "theirdir", kOther, kOther, 0), 0);
    Put("theirdir/file", "in their directory\n", kOther);
    ASSERT_EQ(::mkdirat(dir_.fd(), "rootdir", 0755), 0);
    Put("rootdir/file", "in root's directory\n", 0);
  }

  void Put(const std::string& name, const std::string& content, uid_t owner) {
    dir_.Write(name, content, 0600);
    ASSERT_EQ(::fchownat(dir_.fd(), name.c_str(), owner, owner, 0), 0);
  }

  /// A symbolic link `name` to `target`, owned by `owner`.
  void Link(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(::symlinkat(target.c_str(), dir_.fd(), name.c_str()), 0);
    ASSERT_EQ(::fchownat(dir_.fd(), name.c_str(), owner, owner, AT_SYMLINK_NOFOLLOW), 0);
  }

  ScratchDir dir_;
};

TEST_F(LinkWalk, AForeignLinkInASharedDirectoryLeadsOnlyToItsOwnersFiles) {
  const struct {
    const char* what;
    const char* link;
    const char* target;
    uid_t linkOwner;
    const char* path;  // walked from the scratch directory
    bool followed;
  } cases[] = {
      {"private directory, anyone's link", "private/l", "../secret", kOther, "private/l", true},
      {"sticky, the other's link to root's file", "sticky/l", "../secret", kOther, "sticky/l",
       false},
      {"sticky, the other's link to the other's file", "sticky/l", "../theirs", kOther, "sticky/l",
       true},
      {"sticky, root's own link to the other's file", "sticky/l", "../theirs", 0, "sticky/l", true},
      {"group directory, the other's link to root's file", "group/l", "../secret", kOther,
       "group/l", false},
      {"group directory, the other's link to the other's file", "group/l", "../theirs", kOther,
       "group/l", true},
      {"a directory on the way: the other's link to root's directory", "sticky/d", "../rootdir",
       kOther, "sticky/d/file", false},
      {"a directory on the way: the other's link to the other's directory", "sticky/d",
       "../theirdir", kOther, "sticky/d/file", true},
      {"an absolute target", "sticky/l", "", kOther, "sticky/l", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = *c.target != 0 ? c.target : dir_.Path("secret");
    Link(target, c.link, c.linkOwner);
    const PathWalk walk = WalkPath(dir_.fd(), c.path, {.access = FileAccess::kRead});
    EXPECT_EQ(walk.file.is_open(), c.followed);
    EXPECT_EQ(walk.foreignLink, !c.followed);
    ASSERT_EQ(::unlinkat(dir_.fd(), c.link, 0), 0);
  }
}

TEST_F(LinkWalk, EveryForeignLinkOfAChainIsCheckedAgainstWhereTheChainEnds) {
  // The other's link leads to root's own link, which leads to root's file:
  // the other still reaches a file that is not his.
  Link("../secret", "sticky/b", 0);
  Link("b", "sticky/a", kOther);
  PathWalk walk = WalkPath(dir_.fd(), "sticky/a", {.access = FileAccess::kRead});
  EXPECT_TRUE(walk.foreignLink);
  EXPECT_FALSE(walk.file.is_open());
  // Root's link to the other's link to the other's file is fine.
  Link("../theirs", "sticky/c", kOther);
  Link("c", "sticky/d", 0);
  walk = WalkPath(dir_.fd(), "sticky/d", {.access = FileAccess::kRead});
  EXPECT_TRUE(walk.file.is_open());
  EXPECT_EQ(walk.name, "theirs");
  EXPECT_EQ(walk.directoryPath, "sticky/..");
  EXPECT_FALSE(walk.directoryShared);
  EXPECT_TRUE(walk.throughSharedLink);
}

TEST_F(LinkWalk, ADanglingLinkInASharedDirectoryIsNeverFollowedToCreateAFile) {
  for (const uid_t owner : {kOther, uid_t{0}}) {
    SCOPED_TRACE(owner);
    Link("../made-by-root", "sticky/dupes.log", owner);
    const PathWalk walk =
        WalkPath(dir_.fd(), "sticky/dupes.log", {.access = FileAccess::kWrite, .create = true});
    EXPECT_FALSE(walk.file.is_open());
    EXPECT_FALSE(dir_.Exists("made-by-root"));
    ASSERT_EQ(::unlinkat(dir_.fd(), "sticky/dupes.log", 0), 0);
  }
  // In a private directory a link may name the file to be made.
  Link("../made-by-root", "private/dupes.log", kOther);
  const PathWalk walk =
      WalkPath(dir_.fd(), "private/dupes.log", {.access = FileAccess::kWrite, .create = true});
  EXPECT_TRUE(walk.file.is_open());
  EXPECT_TRUE(walk.created);
  EXPECT_TRUE(dir_.Exists("made-by-root"));
}

TEST_F(LinkWalk, ANewFileInASharedDirectoryIsCreatedExclusively) {
  const PathWalk walk =
      WalkPath(dir_.fd(), "sticky/new.log", {.access = FileAccess::kWrite, .create = true});
  ASSERT_TRUE(walk.file.is_open());
  EXPECT_TRUE(walk.created);
  EXPECT_TRUE(walk.directoryShared);
  EXPECT_EQ(walk.directoryPath, "sticky");
  EXPECT_EQ(walk.name, "new.log");
}

TEST(PathWalk, FollowsLinksDotsAndTheKernelsOwnLinks) {
  ScratchDir dir;
  ASSERT_EQ(::mkdirat(dir.fd(), "sub", 0755), 0);
  dir.Write("sub/list.na", "x\n");
  ASSERT_EQ(::symlinkat("sub/list.na", dir.fd(), "relative"), 0);
  ASSERT_EQ(::symlinkat(dir.Path("sub").c_str(), dir.fd(), "absolute"), 0);
  ASSERT_EQ(::symlinkat("loop2", dir.fd(), "loop1"), 0);
  ASSERT_EQ(::symlinkat("loop1", dir.fd(), "loop2"), 0);
  const struct {
    std::string path;
    int error;
    std::string directoryPath;
  } cases[] = {
      {"sub/list.na", 0, "sub"},     {"./sub/../sub/list.na", 0, "sub/../sub"},
      {"relative", 0, "sub"},        {"absolute/list.na", 0, dir.Path("sub")},
      {"sub/missing", ENOENT, ""},   {"loop1", ELOOP, ""},
      {"sub/list.na/", ENOTDIR, ""}, {"", ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PathWalk walk = WalkPath(dir.fd(), c.path, {.access = FileAccess::kRead});
    EXPECT_EQ(walk.error, c.error);
    EXPECT_EQ(walk.file.is_open(), c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(walk.name, "list.na");
      EXPECT_EQ(walk.directoryPath, c.directoryPath);
    }
  }

  // /dev/stderr and its kind lead through /proc to what no path names.
  const int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(const_cast<int*>(pipeEnds)), 0);
  const PathWalk walk = WalkPath(dir.fd(), "/proc/self/fd/" + std::to_string(pipeEnds[1]),
                                 {.access = FileAccess::kWrite});
  ASSERT_TRUE(walk.file.is_open()) << walk.error;
  ASSERT_EQ(::write(walk.file.fd(), "p", 1), 1);
  char got = 0;
  EXPECT_EQ(::read(pipeEnds[0], &got, 1), 1);
  EXPECT_EQ(got, 'p');
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(PathWalk, AFileThatMayNotBeWrittenOpensForReadingWhereThatIsAllowed) {
  ScratchDir dir;
  dir.Write("list.na", "x\n");
  // Refused as a read-only file is refused to anyone but root.
  SystemCallOverride restore;
  sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY && std::string_view(name) == "list.na") {
      errno = EACCES;
      return -1;
    }
    return RealSystemCalls().openat(dirFd, name, flags, mode);
  };
  PathWalk walk =
      WalkPath(dir.fd(), "list.na", {.access = FileAccess::kReadWrite, .readOnlyFallback = true});
  ASSERT_TRUE(walk.file.is_open());
  EXPECT_EQ(walk.writeError, EACCES);
  EXPECT_EQ(::fcntl(walk.file.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  // Without the fallback the refusal stands.
  walk = WalkPath(dir.fd(), "list.na", {.access = FileAccess::kReadWrite});
  EXPECT_FALSE(walk.file.is_open());
  EXPECT_EQ(walk.error, EACCES);
}

}  // namespace
}  // namespace vukro
