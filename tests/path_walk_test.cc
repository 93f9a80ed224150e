// Following a path by the program's own rules: no link in a directory that
// others may change is followed, whoever owns it; no kernel link leads into
// another process; only a regular file that nobody else can have put there
// is written in a shared directory; and every name is judged by what is
// held, never by a second look at the name.
#include "platform/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/shared_directory.h"
#include "platform/linux/system_calls.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ScratchDir;

constexpr uid_t kOther = 1234;
constexpr gid_t kGroup = 4321;

bool IsReopening(const char* name) { return std::string_view(name).starts_with("/proc/self/fd/"); }

TEST(SharedDirectory, GroupOrOtherWriteOrAForeignOwnerMakeADirectoryShared) {
  // Asked for root and for an ordinary user (whose id the table fakes).
  for (const uid_t me : {uid_t{0}, uid_t{1000}}) {
    SCOPED_TRACE(me);
    static uid_t gMe;
    gMe = me;
    SystemCallOverride restore;
    sys.geteuid = [] { return gMe; };
    const struct {
      mode_t mode;
      uid_t owner;
      bool shared;
    } cases[] = {
        {0755, me, false},  {0700, 0, false}, {01777, 0, true},   {02775, 0, true},
        {0757, me, true},   {0775, me, true}, {01755, me, false}, {0755, 4711, true},
        {0700, 4711, true}, {0755, 0, false},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(IsSharedDirectory(c.mode, c.owner), c.shared)
          << std::oct << c.mode << std::dec << " owned by " << c.owner;
    }
  }
}

/// A tree of directories as root's cron job meets them: a private one, a
/// sticky world-writable one and a group-writable one, with files and links
/// of root and of another user.
class LinkWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
    for (const auto& [name, mode, group] :
         {std::tuple{"private", 0755, 0}, {"sticky", 01777, 0}, {"group", 02775, kGroup}}) {
      ASSERT_EQ(::mkdirat(dir_.fd(), name, 0700), 0);
      ASSERT_EQ(::fchownat(dir_.fd(), name, 0, static_cast<gid_t>(group), 0), 0);
      ASSERT_EQ(::fchmodat(dir_.fd(), name, static_cast<mode_t>(mode), 0), 0);
    }
    Put("secret", "root only\n", 0, 0, 0600);
    Put("theirs", "the other's\n", kOther, kOther, 0600);
    ASSERT_EQ(::mkdirat(dir_.fd(), "theirdir", 0755), 0);
    ASSERT_EQ(::fchownat(dir_.fd(), "theirdir", kOther, kOther, 0), 0);
    Put("theirdir/file", "in their directory\n", kOther, kOther, 0600);
  }

  void Put(const std::string& name, const std::string& content, uid_t owner, gid_t group,
           mode_t mode) {
    dir_.Write(name, content, mode);
    ASSERT_EQ(::fchownat(dir_.fd(), name.c_str(), owner, group, 0), 0);
    ASSERT_EQ(::fchmodat(dir_.fd(), name.c_str(), mode, 0), 0);
  }

  /// A symbolic link `name` to `target`, owned by `owner`.
  void Link(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(::symlinkat(target.c_str(), dir_.fd(), name.c_str()), 0);
    ASSERT_EQ(::fchownat(dir_.fd(), name.c_str(), owner, owner, AT_SYMLINK_NOFOLLOW), 0);
  }

  ScratchDir dir_;
};

TEST_F(LinkWalk, NoLinkInASharedDirectoryIsFollowedWhoeverOwnsIt) {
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
      {"sticky, the other's link to the other's own file", "sticky/l", "../theirs", kOther,
       "sticky/l", false},
      {"sticky, root's own link", "sticky/l", "../secret", 0, "sticky/l", false},
      {"group directory, root's own link", "group/l", "../secret", 0, "group/l", false},
      {"group directory, the other's link to his own file", "group/l", "../theirs", kOther,
       "group/l", false},
      {"a directory on the way", "sticky/d", "../theirdir", kOther, "sticky/d/file", false},
      {"an absolute target", "sticky/l", "", 0, "sticky/l", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = *c.target != 0 ? c.target : dir_.Path("secret");
    Link(target, c.link, c.linkOwner);
    const PathWalk walk = WalkPath(dir_.fd(), c.path, {.access = FileAccess::kRead});
    EXPECT_EQ(walk.file.is_open(), c.followed);
    EXPECT_EQ(walk.refusal, c.followed ? WalkRefusal::kNone : WalkRefusal::kSharedLink);
    ASSERT_EQ(::unlinkat(dir_.fd(), c.link, 0), 0);
  }
}

TEST_F(LinkWalk, AHardLinkOfRootsOwnLinkIsALinkLikeAnyOther) {
  // Possible for anyone where fs.protected_hardlinks is 0; root needs no
  // such setting to make one.
  Link("../secret", "private/rootlink", 0);
  ASSERT_EQ(::linkat(dir_.fd(), "private/rootlink", dir_.fd(), "sticky/areas.na", 0), 0);
  const PathWalk walk = WalkPath(dir_.fd(), "sticky/areas.na", {.access = FileAccess::kReadWrite});
  EXPECT_FALSE(walk.file.is_open());
  EXPECT_EQ(walk.refusal, WalkRefusal::kSharedLink);
}

TEST_F(LinkWalk, ADanglingLinkIsFollowedToCreateAFileOnlyWhereNobodyElseCanPutIt) {
  for (const uid_t owner : {kOther, uid_t{0}}) {
    SCOPED_TRACE(owner);
    Link("../made-by-root", "sticky/dupes.log", owner);
    const PathWalk walk =
        WalkPath(dir_.fd(), "sticky/dupes.log", {.access = FileAccess::kWrite, .create = true});
    EXPECT_FALSE(walk.file.is_open());
    EXPECT_FALSE(dir_.Exists("made-by-root"));
    ASSERT_EQ(::unlinkat(dir_.fd(), "sticky/dupes.log", 0), 0);
  }
  Link("../made-by-root", "private/dupes.log", kOther);
  const PathWalk walk =
      WalkPath(dir_.fd(), "private/dupes.log", {.access = FileAccess::kWrite, .create = true});
  EXPECT_TRUE(walk.file.is_open());
  EXPECT_TRUE(walk.created);
  EXPECT_TRUE(dir_.Exists("made-by-root"));
}

TEST_F(LinkWalk, AFileInASharedDirectoryIsWrittenOnlyIfNobodyElseCanHaveMovedItThere) {
  const struct {
    const char* what;
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    WalkRefusal refusal;  // for writing; reading is always allowed
  } cases[] = {
      {"root's own, in a sticky directory", "sticky/f", 0, 0, 0600, WalkRefusal::kNone},
      {"the other's private file, in a sticky directory", "sticky/f", kOther, kOther, 0600,
       WalkRefusal::kUntrustedFile},
      {"the other's, writable by the directory's group", "sticky/f", kOther, 0, 0660,
       WalkRefusal::kNone},
      {"the other's, writable by another group", "sticky/f", kOther, kGroup, 0660,
       WalkRefusal::kUntrustedFile},
      {"the team's list, in the team's directory", "group/f", kOther, kGroup, 0664,
       WalkRefusal::kNone},
      {"a member's list the team may only read", "group/f", kOther, kGroup, 0644,
       WalkRefusal::kUntrustedFile},
      {"a member's file in a directory of his own", "theirdir/f", kOther, kOther, 0600,
       WalkRefusal::kNone},
      {"another's file in a member's directory", "theirdir/f", 4711, 4711, 0600,
       WalkRefusal::kUntrustedFile},
      {"anyone's file in a private directory", "private/f", kOther, kOther, 0600,
       WalkRefusal::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.name, "x\n", c.owner, c.group, c.mode);
    PathWalk walk = WalkPath(dir_.fd(), c.name, {.access = FileAccess::kReadWrite});
    EXPECT_EQ(walk.refusal, c.refusal);
    EXPECT_EQ(walk.file.is_open(), c.refusal == WalkRefusal::kNone);
    walk = WalkPath(dir_.fd(), c.name, {.access = FileAccess::kRead});
    EXPECT_TRUE(walk.file.is_open());
    ASSERT_EQ(::unlinkat(dir_.fd(), c.name, 0), 0);
  }
  // A second name of root's own file: whoever made it chose what it reaches.
  ASSERT_EQ(::linkat(dir_.fd(), "secret", dir_.fd(), "sticky/f", 0), 0);
  EXPECT_EQ(WalkPath(dir_.fd(), "sticky/f", {.access = FileAccess::kWrite}).refusal,
            WalkRefusal::kHardLinks);
}

TEST_F(LinkWalk, NoFifoOrDeviceIsOpenedWhereOthersCouldHavePutIt) {
  ASSERT_EQ(::mkfifoat(dir_.fd(), "sticky/fifo", 0600), 0);
  ASSERT_EQ(::mkfifoat(dir_.fd(), "private/fifo", 0600), 0);
  const struct {
    const char* path;
    bool devices;
    bool opened;
  } cases[] = {
      {"sticky/fifo", true, false},
      {"private/fifo", false, false},
      // A log may be a FIFO that root itself made.
      {"private/fifo", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.devices ? " (devices)" : ""));
    // A reader, so that opening for writing would succeed if it were tried.
    const int reader = ::openat(dir_.fd(), c.path, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const PathWalk walk =
        WalkPath(dir_.fd(), c.path, {.access = FileAccess::kWrite, .devices = c.devices});
    EXPECT_EQ(walk.file.is_open(), c.opened);
    if (!c.opened) {
      EXPECT_EQ(walk.refusal, WalkRefusal::kNotRegular);
    }
    ::close(reader);
  }
}

/// The name `gSwapName` is turned into a link to `gSwapTarget` the moment
/// after the walk first holds it, and every time it opens anything else.
int gSwapDir = -1;
const char* gSwapName = nullptr;
const char* gSwapTarget = nullptr;
int gOpenedOtherThanHeld = 0;

TEST_F(LinkWalk, ANameSwappedForALinkAfterTheLookIsNeverFollowed) {
  ASSERT_EQ(::mkfifoat(dir_.fd(), "private/fifo", 0600), 0);
  Put("private/list.na", "the list\n", 0, 0, 0644);
  gSwapDir = dir_.fd();
  gSwapName = "private/list.na";
  gSwapTarget = "fifo";
  gOpenedOtherThanHeld = 0;
  SystemCallOverride restore;
  sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
    const int fd = RealSystemCalls().openat(dirFd, name, flags, mode);
    if ((flags & O_PATH) != 0 && std::string_view(name) == "list.na" && gSwapName != nullptr) {
      // Once held, the name is swapped for a link to the FIFO.
      EXPECT_EQ(::renameat(gSwapDir, gSwapName, gSwapDir, "private/old"), 0);
      EXPECT_EQ(::symlinkat(gSwapTarget, gSwapDir, gSwapName), 0);
      gSwapName = nullptr;
    } else if ((flags & O_PATH) == 0 && !IsReopening(name)) {
      ++gOpenedOtherThanHeld;
    }
    return fd;
  };
  const PathWalk walk = WalkPath(dir_.fd(), "private/list.na", {.access = FileAccess::kReadWrite});
  ASSERT_TRUE(walk.file.is_open()) << walk.error;
  EXPECT_EQ(testing::ReadAllFromStart(walk.file.fd()), "the list\n");
  EXPECT_EQ(gOpenedOtherThanHeld, 0);
}

/// The walk meets a name that somebody plants between its look, which
/// finds nothing, and its creation.
TEST_F(LinkWalk, ANamePlantedBeforeTheCreationIsJudgedLikeAnyOther) {
  const struct {
    const char* what;
    std::function<void(int dir)> plant;
    WalkRefusal refusal;
  } cases[] = {
      {"a link to root's file",
       [](int dir) { EXPECT_EQ(::symlinkat("../secret", dir, "sticky/new.log"), 0); },
       WalkRefusal::kSharedLink},
      {"a file of the other's",
       [](int dir) {
         const int fd = ::openat(dir, "sticky/new.log", O_WRONLY | O_CREAT | O_EXCL, 0600);
         EXPECT_GE(fd, 0);
         EXPECT_EQ(::fchown(fd, kOther, kOther), 0);
         ::close(fd);
       },
       WalkRefusal::kUntrustedFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static std::function<void(int)> gPlant;
    static int gDir;
    gPlant = c.plant;
    gDir = dir_.fd();
    SystemCallOverride restore;
    sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
      if ((flags & O_CREAT) != 0 && gPlant) {
        gPlant(gDir);
        gPlant = nullptr;
      }
      return RealSystemCalls().openat(dirFd, name, flags, mode);
    };
    const PathWalk walk =
        WalkPath(dir_.fd(), "sticky/new.log", {.access = FileAccess::kWrite, .create = true});
    EXPECT_FALSE(walk.file.is_open());
    EXPECT_EQ(walk.refusal, c.refusal);
    EXPECT_EQ(dir_.Read("secret"), "root only\n");
    ASSERT_EQ(::unlinkat(dir_.fd(), "sticky/new.log", 0), 0);
  }
}

TEST(PathWalk, FollowsLinksDotsAndThisProcesssOwnKernelLinks) {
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
    EXPECT_EQ(walk.error.value(), c.error);
    EXPECT_EQ(walk.file.is_open(), c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(walk.name, "list.na");
      EXPECT_EQ(walk.directoryPath, c.directoryPath);
    }
  }

  // /dev/stderr and its kind lead through /proc to what no path names.
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  for (const std::string& path : {"/proc/self/fd/" + std::to_string(pipeEnds[1]),
                                  "/proc/thread-self/fd/" + std::to_string(pipeEnds[1])}) {
    SCOPED_TRACE(path);
    const PathWalk walk = WalkPath(dir.fd(), path, {.access = FileAccess::kWrite, .devices = true});
    ASSERT_TRUE(walk.file.is_open()) << walk.error;
    ASSERT_EQ(::write(walk.file.fd(), "p", 1), 1);
    char got = 0;
    EXPECT_EQ(::read(pipeEnds[0], &got, 1), 1);
    EXPECT_EQ(got, 'p');
    // The list is never anything but a regular file.
    EXPECT_EQ(WalkPath(dir.fd(), path, {.access = FileAccess::kReadWrite}).refusal,
              WalkRefusal::kNotRegular);
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(PathWalk, NoKernelLinkLeadsIntoAnotherProcess) {
  ScratchDir dir;
  dir.Write("list.na", "x\n");
  // A process that works in the scratch directory, as an attacker's would
  // in his own mount namespace: this user's, and (as root) another user's,
  // whose directory in /proc is his, though nobody may rename names there.
  std::vector<uid_t> owners = {::geteuid()};
  if (::geteuid() == 0) owners.push_back(kOther);
  for (const uid_t owner : owners) {
    SCOPED_TRACE(owner);
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Dumpable again after the change of user, as after an exec: /proc
      // shows the process as the user's own.
      if (::fchdir(dir.fd()) != 0 || ::setresuid(owner, owner, owner) != 0 ||
          ::prctl(PR_SET_DUMPABLE, 1) != 0 || ::write(ready[1], "r", 1) != 1) {
        ::_exit(1);
      }
      ::pause();
      ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const std::string proc = "/proc/" + std::to_string(child);
    struct stat shown {};
    EXPECT_EQ(::stat(proc.c_str(), &shown), 0);
    EXPECT_EQ(shown.st_uid, owner);
    for (const std::string& path : {proc + "/cwd/list.na", proc + "/root" + dir.Path("list.na")}) {
      SCOPED_TRACE(path);
      const PathWalk walk = WalkPath(AT_FDCWD, path, {.access = FileAccess::kReadWrite});
      EXPECT_FALSE(walk.file.is_open());
      EXPECT_EQ(walk.refusal, WalkRefusal::kOtherProcessLink);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // This process's own: followed.
  const PathWalk own = WalkPath(AT_FDCWD, "/proc/self/fd/" + std::to_string(dir.fd()) + "/list.na",
                                {.access = FileAccess::kRead});
  EXPECT_TRUE(own.file.is_open()) << own.error;
}

TEST(PathWalk, ALinksTargetIsReadWholeWhateverSizeItSeemedToHave) {
  ScratchDir dir;
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
  ASSERT_EQ(::mkdirat(dir.fd(), std::string(200, 'd').c_str(), 0755), 0);
  ASSERT_EQ(::mkdirat(dir.fd(), deep.c_str(), 0755), 0);
  dir.Write(deep + "/list.na", "far away\n");
  const std::string target = "./" + deep + "/list.na";
  ASSERT_EQ(::symlinkat(target.c_str(), dir.fd(), "link"), 0);
  // As /proc's links do, and as a link swapped for a longer one would.
  SystemCallOverride restore;
  sys.fstat = [](int fd, struct stat* info) {
    const int result = RealSystemCalls().fstat(fd, info);
    if (result == 0 && S_ISLNK(info->st_mode)) info->st_size = 0;
    return result;
  };
  const PathWalk walk = WalkPath(dir.fd(), "link", {.access = FileAccess::kRead});
  ASSERT_TRUE(walk.file.is_open()) << walk.error;
  EXPECT_EQ(testing::ReadAllFromStart(walk.file.fd()), "far away\n");
}

TEST(PathWalk, WithoutProcAFileIsOpenedByNameOnlyWhereNobodyElseCanChangeIt) {
  ScratchDir dir;
  dir.Write("list.na", "x\n");
  SystemCallOverride restore;
  sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
    if (IsReopening(name)) {
      errno = ENOENT;
      return -1;
    }
    return RealSystemCalls().openat(dirFd, name, flags, mode);
  };
  // And without the privilege to open by handle.
  sys.geteuid = [] { return RealSystemCalls().geteuid() == 0 ? uid_t{4711} : ::geteuid(); };
  PathWalk walk = WalkPath(dir.fd(), "list.na", {.access = FileAccess::kRead});
  EXPECT_TRUE(walk.file.is_open()) << walk.error;
  ASSERT_EQ(::fchmod(dir.fd(), 01777), 0);
  walk = WalkPath(dir.fd(), "list.na", {.access = FileAccess::kRead});
  EXPECT_FALSE(walk.file.is_open());
  // Root opens the very file it judged by its handle.
  if (::geteuid() == 0) {
    sys.geteuid = RealSystemCalls().geteuid;
    walk = WalkPath(dir.fd(), "list.na", {.access = FileAccess::kRead});
    EXPECT_TRUE(walk.file.is_open()) << walk.error;
  }
  ASSERT_EQ(::fchmod(dir.fd(), 0700), 0);
}

TEST(PathWalk, AFileThatMayNotBeWrittenOpensForReadingWhereThatIsAllowed) {
  ScratchDir dir;
  dir.Write("list.na", "x\n");
  // Refused as a read-only file is refused to anyone but root.
  SystemCallOverride restore;
  sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_PATH) == 0 && IsReopening(name)) {
      errno = EACCES;
      return -1;
    }
    return RealSystemCalls().openat(dirFd, name, flags, mode);
  };
  PathWalk walk =
      WalkPath(dir.fd(), "list.na", {.access = FileAccess::kReadWrite, .readOnlyFallback = true});
  ASSERT_TRUE(walk.file.is_open());
  EXPECT_EQ(walk.writeError, std::errc::permission_denied);
  EXPECT_EQ(::fcntl(walk.file.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  // Without the fallback the refusal stands.
  walk = WalkPath(dir.fd(), "list.na", {.access = FileAccess::kReadWrite});
  EXPECT_FALSE(walk.file.is_open());
  EXPECT_EQ(walk.error, std::errc::permission_denied);
}

TEST(PathWalk, AKernelFileIsRefusedBeforeItIsOpenedOrCreated) {
  // Opening /proc/self/attr files for writing, or creating a message queue,
  // changes the system before any write.
  for (const char* path : {"/proc/self/status", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    SCOPED_TRACE(path);
    static int gOpened;
    gOpened = 0;
    SystemCallOverride restore;
    sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
      if ((flags & O_PATH) == 0) ++gOpened;
      return RealSystemCalls().openat(dirFd, name, flags, mode);
    };
    const PathWalk walk = WalkPath(AT_FDCWD, path, {.access = FileAccess::kWrite});
    if (walk.error == std::errc::no_such_file_or_directory) continue;
    EXPECT_EQ(walk.refusal, WalkRefusal::kPseudoFile);
    EXPECT_EQ(gOpened, 0);
  }
}

}  // namespace
}  // namespace vukro
