// Copying the new list over the old one in place: the complete copy is kept
// under a name of its own until the list is whole again, no write by another
// process goes unnoticed, and a break cannot cut the report of a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/system_calls.h"
#include "platform/new_file_names.h"
#include "run/run.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScriptedRun;

/// 120 lines with one TagKey: the new list is one line, far shorter.
std::string OneTagList() {
  // The numbers run from 0 to 119 and the last line of a tag survives, so 1690 bytes shrink to the
  // 15 of kNewList. The copy therefore has to cut the list.
  std::string text;
  for (int i = 0; i < 120; ++i) text += "echo line " + std::to_string(i) + "\r\n";
  return text;
}
// The surviving line as -chaos leaves it. Without that option the tag comes out as ECHO, which is
// why other tests spell their result out.
const std::string kNewList = "echo line 119\r\n";
// A line that neither the old nor the new list holds, so its place in the result shows where the
// append landed and whether it was cut.
const std::string kLate = "SPAET x\r\n";

// What the replaced system calls need to know; set by each test.
ino_t gListInode = 0;
// The replacing lambdas capture nothing, so what they need reaches them through these variables or
// through static locals.
std::string gListPath;
// Set when the list is written and cleared by the next look at it, so that the append between the
// two happens once.
bool gWroteList = false;
int gSignal = 0;

// Recognises the list by its inode, so it does not matter under which name the descriptor was
// opened. It asks the real fstat because a replaced one calls this function itself and would
// otherwise recurse without end. A descriptor that cannot be examined counts as not the list.
bool IsList(int fd) {
  struct stat info {};
  return RealSystemCalls().fstat(fd, &info) == 0 && info.st_ino == gListInode;
}

/// Another process's append, as it lands.
void AppendLate() {
  // O_APPEND puts the line at whatever the end is at that moment, as another program's append
  // would. Open and write bypass the sys table, so a replaced pwrite is not entered again from
  // here.
  const int fd = ::open(gListPath.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kLate.data(), kLate.size()), static_cast<ssize_t>(kLate.size()));
  ::close(fd);
}

/// No lease: within one process, the list's own opening of a leased list
/// would wait for the lease to be broken.
void RefuseLeases() {
  // Changes the shared sys table, so the caller has to hold a SystemCallOverride that puts the old
  // one back.
  sys.fcntlInt = [](int fd, int command, int argument) {
    // Only taking a lease is refused. Letting one go, and the other commands, still reach the
    // system.
    if (command == F_SETLEASE && argument != F_UNLCK) {
      errno = EAGAIN;
      return -1;
    }
    return RealSystemCalls().fcntlInt(fd, command, argument);
  };
}

/// A run on a list with a second name, so that it is copied over in place.
class InPlaceRun {
 public:
  // The second name forces the copy in place: a rename would leave other.na with the old content.
  // The constructor also tells the replaced calls which file is the list, so it has to run before
  // Start, and a test that writes the list anew has to take the inode again. As the variables are
  // shared, only the InPlaceRun made last is seen as the list.
  InPlaceRun() : run_(kDosVariant) {
    run_.dir().Write("list.na", OneTagList());
    EXPECT_EQ(::linkat(run_.dir().fd(), "list.na", run_.dir().fd(), "other.na", 0), 0);
    struct stat info {};
    EXPECT_EQ(::fstatat(run_.dir().fd(), "list.na", &info, 0), 0);
    gListInode = info.st_ino;
    gListPath = run_.dir().Path("list.na");
    gWroteList = false;
  }

  ScriptedRun& run() { return run_; }
  testing::ScratchDir& dir() { return run_.dir(); }
  /// The name the complete new list is kept under during the copy.
  static std::string KeptName() { return KeptCopyName("list.na", ::getpid(), 0); }
  /// Its full path, as the messages name it.
  std::string Kept() { return run_.dir().Path(KeptName()); }

 private:
  ScriptedRun run_;
};

TEST(InPlaceCopy, TheListIsWholeAndNothingIsLeftBehind) {
  InPlaceRun r;
  EXPECT_EQ(r.run().Start({"list.na"}), 0) << r.run().err();
  EXPECT_EQ(r.dir().Read("list.na"), "ECHO line 119\r\n");
  // The copy kept during the run has to be gone once the list is whole, while the second name
  // stays.
  EXPECT_EQ(r.dir().Names(), (std::vector<std::string>{"list.na", "other.na"}));
}

// Both cases have to end alike: the run notices the foreign line, leaves it in the list, and
// points to the complete new list instead of claiming success.
TEST(InPlaceCopy, AWriteDuringTheCopyOrBeforeTheTruncateIsNeverCutOff) {
  const struct {
    const char* what;
    bool duringTheCopy;  // else right after its last write
  } cases[] = {{"an append during the copy", true},
               {"an append between the last write and the truncate", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SystemCallOverride restore;
    RefuseLeases();
    if (c.duringTheCopy) {
      sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
        // The real write comes first, so the late line lands behind bytes already copied. The
        // result holds the line once, as the 15 bytes of the new list go out in one write.
        const ssize_t put = RealSystemCalls().pwrite(fd, data, size, offset);
        if (IsList(fd)) AppendLate();
        return put;
      };
    } else {
      sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
        // Only marks that the list was written; the append itself waits for the next fstat on the
        // list.
        if (IsList(fd)) gWroteList = true;
        return RealSystemCalls().pwrite(fd, data, size, offset);
      };
      // The look right after the last write sees the list as the copy left
      // it; the append comes just after that look.
      sys.fstat = [](int fd, struct stat* info) {
        // The real call fills info before the append, so the caller is given the old size and
        // cannot learn of the change from this look.
        const int result = RealSystemCalls().fstat(fd, info);
        if (gWroteList && IsList(fd)) {
          // Cleared before the append, so later looks at the list add no second line.
          gWroteList = false;
          AppendLate();
        }
        return result;
      };
    }
    InPlaceRun r;
    // With -chaos the surviving line keeps its small letters and matches kNewList.
    EXPECT_EQ(r.run().Start({"list.na", "-chaos", "-l:dupes.log"}), 9);
    // The real calls return before the results are read, so that nothing done from here on can
    // append another line.
    sys = RealSystemCalls();
    EXPECT_EQ(r.run().err(),
              "Error! Die Liste wurde waehrend des Kopierens geaendert; die neue Liste liegt in " +
                  r.Kept() + ".\n");
    // The list is not cut: the late line is there, behind the new list,
    // whose length was set before the first byte was copied.
    EXPECT_EQ(r.dir().Read("list.na"), kNewList + kLate);
    EXPECT_EQ(r.dir().Read(r.KeptName()), kNewList);
    // Nothing was replaced as planned, so nothing is logged.
    EXPECT_EQ(r.dir().Read("dupes.log"), "");
    EXPECT_EQ(r.dir().Names(),
              (std::vector<std::string>{"dupes.log", "list.na", "other.na", r.KeptName()}));
  }
}

/// A list that aligning makes longer: short tags beside a wide one.
const std::string kGrowingList = "a x\r\n" + std::string(40, 'w') + " y\r\nb z\r\n";

// Aligning lengthens this list: the 40 character tag pushes each description to the same column,
// so 54 bytes become three lines of 44, 132 in all. The file has to grow before the copy, which
// opens a moment that a shrinking list does not have.
TEST(InPlaceCopy, AnAppendToAGrowingListIsNeverCutOffOrMixedIn) {
  const struct {
    const char* what;
    bool beforeTheNewLength;  // else during the copy
    int exitCode;
  } cases[] = {
      // Nothing of the new list is written yet: the list stays as it became.
      {"between the last look at its size and its new length", true, 8},
      {"during the copy", false, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SystemCallOverride restore;
    RefuseLeases();
    static bool appended;
    // A static outlives the loop's turn, so it is reset for each case.
    appended = false;
    if (c.beforeTheNewLength) {
      // The append slips in just before the first change of length, making 63 bytes of 54. Growing
      // that file to 132 would fill the rest with zeros, and the expected content shows that none
      // of them may stay. Later calls pass straight through, so the run can still set the length
      // again.
      sys.ftruncate = [](int fd, off_t size) {
        if (IsList(fd) && !appended) {
          appended = true;
          AppendLate();
        }
        return RealSystemCalls().ftruncate(fd, size);
      };
    } else {
      sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
        // By now the list already has its new length, so the append lands behind byte 132 and not
        // among the lines still being copied.
        const ssize_t put = RealSystemCalls().pwrite(fd, data, size, offset);
        if (IsList(fd) && !appended) {
          appended = true;
          AppendLate();
        }
        return put;
      };
    }
    InPlaceRun r;
    // The constructor's list is replaced by the growing one. The second name is made again and the
    // inode read again, so both fit whatever file now bears the name.
    r.dir().Write("list.na", kGrowingList);
    ASSERT_EQ(::unlinkat(r.dir().fd(), "other.na", 0), 0);
    ASSERT_EQ(::linkat(r.dir().fd(), "list.na", r.dir().fd(), "other.na", 0), 0);
    struct stat info {};
    ASSERT_EQ(::fstatat(r.dir().fd(), "list.na", &info, 0), 0);
    gListInode = info.st_ino;
    EXPECT_EQ(r.run().Start({"list.na"}), c.exitCode) << r.run().err();
    sys = RealSystemCalls();
    EXPECT_TRUE(appended);
    // The tags are in capitals and sorted, each filled up to 40 characters and followed by one
    // space.
    const std::string aligned = "A" + std::string(39, ' ') + " x\r\nB" + std::string(39, ' ') +
                                " z\r\n" + std::string(40, 'W') + " y\r\n";
    // With exit 8 the old list stands untouched with the late line behind it; with exit 9 the new
    // list does.
    EXPECT_EQ(r.dir().Read("list.na"), (c.exitCode == 8 ? kGrowingList : aligned) + kLate);
    // The kept copy is needed only where the list was already being overwritten. After exit 8 the
    // list still holds all of its old lines, and no copy stays.
    EXPECT_EQ(r.dir().Exists(r.KeptName()), c.exitCode == 9);
  }
}

// Here leases are not refused, so the system itself holds the other program back. The run then
// succeeds, and the late line follows the finished list.
TEST(InPlaceCopy, AProcessThatOpensALeasedListWaitsForTheCopyToEnd) {
  SystemCallOverride restore;
  static pid_t appender;
  // Below zero means that nobody was started yet; the replaced pwrite then forks once, at the
  // first write to the list.
  appender = -1;
  sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
    if (IsList(fd) && appender < 0) {
      // Another program appends now: its opening waits for the lease.
      appender = ::fork();
      // The child uses plain system calls and leaves through _exit, so it neither returns into the
      // copy nor runs the test program's cleanup a second time. Its exit code tells whether the
      // whole line was written.
      if (appender == 0) {
        const int list = ::open(gListPath.c_str(), O_WRONLY | O_APPEND);
        const bool done = list >= 0 && ::write(list, kLate.data(), kLate.size()) ==
                                           static_cast<ssize_t>(kLate.size());
        ::_exit(done ? 0 : 1);
      }
      // Until the kernel tells the holder to let go, the copy has not met it.
      ::usleep(100 * 1000);
    }
    return RealSystemCalls().pwrite(fd, data, size, offset);
  };
  InPlaceRun r;
  EXPECT_EQ(r.run().Start({"list.na"}), 0) << r.run().err();
  // Also shows that the replaced pwrite met the list; otherwise there would be no child to wait
  // for.
  ASSERT_GT(appender, 0);
  int status = -1;
  // The child is awaited only after the run has ended, since its open may wait for the lease the
  // run holds. Waiting inside the copy would leave each waiting for the other.
  ASSERT_EQ(::waitpid(appender, &status, 0), appender);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The late line stands behind a complete new list, and the run has nothing to report, as the
  // append came after its copy.
  EXPECT_EQ(r.dir().Read("list.na"), "ECHO line 119\r\n" + kLate);
}

TEST(InPlaceCopy, IsLeasedWhereNoOtherProcessHoldsTheListOpen) {
  SystemCallOverride restore;
  static int lease = -1;
  sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
    // Asked at the moment of the write, because the lease matters only while the list is being
    // overwritten.
    if (IsList(fd)) lease = ::fcntl(fd, F_GETLEASE);
    return RealSystemCalls().pwrite(fd, data, size, offset);
  };
  {
    InPlaceRun r;
    EXPECT_EQ(r.run().Start({"list.na"}), 0) << r.run().err();
    EXPECT_EQ(lease, F_WRLCK);
  }
  // Held open elsewhere, the list gets no lease; the copy goes on without.
  InPlaceRun r;
  // A write lease is granted only if no one else has the file open, so even this reading
  // descriptor prevents it.
  const int held = ::open(gListPath.c_str(), O_RDONLY);
  // Reset so that the value of the first run cannot pass for that of the second.
  lease = -1;
  EXPECT_EQ(r.run().Start({"list.na"}), 0) << r.run().err();
  ::close(held);
  // The initial -1 is gone, so the copy did reach pwrite, and it held no lease when it did.
  EXPECT_EQ(lease, F_UNLCK);
  // Read through the second name: both names still lead to one file, which a rename would have
  // ended.
  EXPECT_EQ(r.dir().Read("other.na"), "ECHO line 119\r\n");
}

// The signal is raised inside the write itself. The run has to hold it back until the user has
// been told where the new list is, and then drop it. Both signals are tried with both kinds of
// failure, since each failure has its own report.
TEST(InPlaceCopy, ABreakDuringAFailingCopyDoesNotSwallowItsReport) {
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool ioError : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (ioError ? " / I/O error" : " / appended"));
      SystemCallOverride restore;
      RefuseLeases();
      gSignal = signal;
      if (ioError) {
        sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
          // Writes to other files stay real, so the complete copy exists before the write to the
          // list fails.
          if (!IsList(fd)) return RealSystemCalls().pwrite(fd, data, size, offset);
          // No handler is installed here: a break that is not held, or not
          // dropped once reported, ends the whole test program.
          ::raise(gSignal);
          // Set after raise, so that the error the caller reads is the one meant for it.
          errno = EIO;
          return ssize_t{-1};
        };
      } else {
        sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
          const ssize_t put = RealSystemCalls().pwrite(fd, data, size, offset);
          if (IsList(fd)) {
            ::raise(gSignal);
            AppendLate();
          }
          return put;
        };
      }
      InPlaceRun r;
      EXPECT_EQ(r.run().Start({"list.na"}), 9);
      sys = RealSystemCalls();
      if (ioError) {
        // The I/O error is reported on standard output, and the place of the complete list follows
        // as the last message on standard error.
        EXPECT_TRUE(r.run().out().starts_with("Runtime error 031 at ")) << r.run().out();
        EXPECT_TRUE(r.run().err().ends_with("vollstaendig in \"" + r.Kept() + "\"..\n"))
            << r.run().err();
      } else {
        EXPECT_TRUE(r.run().err().ends_with("liegt in " + r.Kept() + ".\n")) << r.run().err();
      }
      sigset_t pending;
      // A signal still pending would mean that the break was only postponed, and it would strike
      // as soon as it was unblocked.
      ASSERT_EQ(::sigpending(&pending), 0);
      EXPECT_FALSE(sigismember(&pending, signal));
      sigset_t blocked;
      // With no new set given this only reads the mask. It has to be free of the signal again, or
      // later breaks would be held too.
      ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
      EXPECT_FALSE(sigismember(&blocked, signal));
    }
  }
}

// If the machine stopped during the copy, the kept file would be the only complete list, and a
// name not yet synced could be lost with it. The test therefore looks for the name at the moment
// the directory is synced.
TEST(InPlaceCopy, TheKeptCopysNameIsOnTheDiskBeforeTheListIsTouched) {
  SystemCallOverride restore;
  static bool keptExists = false;
  static int failWith = 0;
  sys.fsync = [](int fd) {
    struct stat info {};
    if (RealSystemCalls().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      const std::string directory = gListPath.substr(0, gListPath.rfind('/') + 1);
      // The kept copy's own directory, not the marks' one.
      struct stat kept {};
      // Compares inodes to tell this directory from others that are synced. Each sync of it
      // overwrites the answer, so the check after the run speaks of the last one.
      if (::stat(directory.c_str(), &kept) == 0 && kept.st_ino == info.st_ino) {
        keptExists = ::access((directory + InPlaceRun::KeptName()).c_str(), F_OK) == 0;
      }
      // The answer holds for each directory that is synced, the one of the marks included; regular
      // files are still synced for real.
      errno = failWith;
      return failWith == 0 ? 0 : -1;
    }
    return RealSystemCalls().fsync(fd);
  };
  {
    // A directory that cannot be synced at all counts as synced.
    failWith = EINVAL;
    InPlaceRun r;
    EXPECT_EQ(r.run().Start({"list.na"}), 0) << r.run().err();
    EXPECT_TRUE(keptExists);
    EXPECT_EQ(r.dir().Read("list.na"), "ECHO line 119\r\n");
  }
  // Any other failure ends the run before the first byte is copied.
  failWith = EIO;
  // The first run left this true, so without the reset the check below would prove nothing.
  keptExists = false;
  InPlaceRun r;
  EXPECT_EQ(r.run().Start({"list.na"}), 31);
  EXPECT_TRUE(keptExists);
  EXPECT_TRUE(r.run().out().starts_with("Runtime error 031 at ")) << r.run().out();
  // The failure comes before the list is touched, so the old list is whole and the kept copy has
  // no further use.
  EXPECT_EQ(r.dir().Read("list.na"), OneTagList());
  EXPECT_FALSE(r.dir().Exists(r.KeptName()));
}

// Each case fakes one obstacle through the system calls, so the test needs neither special rights
// nor special mounts. The result has to be the same throughout: the same file with new content,
// the old mode and nothing left beside it.
TEST(InPlaceCopy, EveryObstacleToARenameLeadsToACopyInPlace) {
  static ino_t listInode = 0;
  static ino_t listDirectoryInode = 0;
  static bool refuseNewFile = false;
  const struct {
    const char* what;
    void (*obstruct)();
  } cases[] = {
      {"a directory the user may not write",
       [] {
         // The answer is faked because root would pass a real check whatever the directory's mode.
         sys.faccessat = [](int, const char*, int, int) {
           errno = EACCES;
           return -1;
         };
       }},
      {"an append-only directory",
       [] {
         // Only questions about a directory's flags are answered here. In an append-only directory
         // files can be made but not renamed or removed.
         sys.ioctl = [](int fd, unsigned long request, void* argument) {
           struct stat info {};
           if (request == FS_IOC_GETFLAGS && RealSystemCalls().fstat(fd, &info) == 0 &&
               S_ISDIR(info.st_mode)) {
             *static_cast<int*>(argument) = FS_APPEND_FL;
             return 0;
           }
           return RealSystemCalls().ioctl(fd, request, argument);
         };
       }},
      {"a sticky directory where list and directory are someone else's",
       [] {
         // In a sticky directory only the owner of the file or of the directory, or a privileged
         // user, may rename. The user is 4243 here and both owners are 4242, so neither ownership
         // helps.
         sys.geteuid = [] { return uid_t{4243}; };
         sys.fstat = [](int fd, struct stat* info) {
           const int result = RealSystemCalls().fstat(fd, info);
           const bool listDirectory = info->st_ino == listDirectoryInode;
           if (result == 0 && listDirectory) info->st_mode |= S_ISVTX;
           if (result == 0 && (listDirectory || info->st_ino == listInode)) info->st_uid = 4242;
           return result;
         };
       }},
      {"a new file refused beside the list, where the directory looked writable",
       [] {
         // Only the first unnamed file is refused; the flag is then cleared, so a further attempt
         // can succeed.
         refuseNewFile = true;
         sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
           // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared. Testing for
           // any common bit would also catch the plain opening of a directory.
           if ((flags & O_TMPFILE) == O_TMPFILE && refuseNewFile) {
             refuseNewFile = false;
             errno = EACCES;
             return -1;
           }
           return RealSystemCalls().openat(dirFd, name, flags, mode);
         };
       }},
      {"a list mounted on its own",
       [] {
         sys.statxOfFile = [](int fd, unsigned int mask, struct statx* info) {
           const int result = RealSystemCalls().statxOfFile(fd, mask, info);
           // Gives the list another mount number than its directory has, as a file mounted on its
           // own would show. The system refuses to rename over a mount point.
           if (result == 0 && info->stx_ino == listInode) ++info->stx_mnt_id;
           return result;
         };
       }},
      {"a mode the new file cannot take", [] { sys.fchmod = [](int, mode_t) { return 0; }; }},
      {"an attribute the new file cannot take",
       [] {
         // The attribute set on the list below is what makes this case work: carrying it over to
         // the new file is what fails.
         sys.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size,
                            int flags) {
           // The list's own mark of the copy is not one of the list's
           // attributes to carry.
           if (std::string_view(name).ends_with(".vukro.copying")) {
             return RealSystemCalls().fsetxattr(fd, name, value, size, flags);
           }
           errno = EPERM;
           return -1;
         };
       }},
      {"a rename refused at the end",
       [] {
         // Nothing is wrong until the last step, so the run has to turn to the copy after it had
         // already settled on a rename.
         sys.renameat = [](int, const char*, int, const char*) {
           errno = EXDEV;
           return -1;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run(kOs2Variant);
    // A mode and an attribute worth keeping, so that the cases about carrying them over have
    // something to carry.
    run.dir().Write("list.na", "b 1\r\na 2\r\nB 3\r\n", 0640);
    if (::setxattr(run.dir().Path("list.na").c_str(), "user.herkunft", "uplink", 6, 0) != 0) {
      GTEST_SKIP() << "no user attributes here";
    }
    struct stat before {};
    ASSERT_EQ(::stat(run.dir().Path("list.na").c_str(), &before), 0);
    // The replaced calls read both inode numbers when they are called, so they have to be set
    // before the run starts.
    listInode = before.st_ino;
    struct stat directory {};
    ASSERT_EQ(::fstat(run.dir().fd(), &directory), 0);
    listDirectoryInode = directory.st_ino;
    {
      // The inner block puts the real calls back before the list is examined; a faked owner or
      // mode would spoil the checks.
      SystemCallOverride restore;
      c.obstruct();
      EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0) << run.err();
    }
    struct stat after {};
    ASSERT_EQ(::stat(run.dir().Path("list.na").c_str(), &after), 0);
    // The proof of a copy in place: a rename would give the same content, but under a new inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The tags b and B are one, so b 1 gives way to B 3. With -chaos both remaining lines keep
    // their spelling.
    EXPECT_EQ(run.dir().Read("list.na"), "a 2\r\nB 3\r\n");
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na"}));
  }
}

// The new content has to be safely on disk before the list is replaced, so a failed sync ends the
// run with the old list in place. This is tried for both ways of making the new file and both ways
// of replacing the list.
TEST(NewList, AFailedSyncBeforeTheReplacementLeavesTheListAndNoNewFile) {
  for (const bool unnamedFiles : {true, false}) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(unnamedFiles ? "unnamed" : "named") + " / " +
                   (inPlace ? "in place" : "rename"));
      SystemCallOverride restore;
      if (!unnamedFiles) {
        sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
          // Answers as a file system without unnamed files does, which sends the run to a file
          // with a name.
          if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
          }
          return RealSystemCalls().openat(dirFd, name, flags, mode);
        };
      }
      sys.fsync = [](int fd) {
        struct stat info {};
        // Only regular files fail to sync; directories do not, so the error surely comes from a
        // file's content.
        if (RealSystemCalls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
          errno = EIO;
          return -1;
        }
        return RealSystemCalls().fsync(fd);
      };
      ScriptedRun run(kOs2Variant);
      run.dir().Write("list.na", "b 1\r\na 2\r\n");
      if (inPlace) {
        ASSERT_EQ(::link(run.dir().Path("list.na").c_str(), run.dir().Path("x").c_str()), 0);
      }
      EXPECT_EQ(run.Start({"list.na"}), 4);
      // Code 5 is EIO, the error the replaced fsync sets. This variant exits with 4, where the
      // other one reports runtime error 031 and exits with 31.
      EXPECT_TRUE(run.err().starts_with("I/O error: status = 31  API code = 5\r\n")) << run.err();
      EXPECT_EQ(run.dir().Read("list.na"), "b 1\r\na 2\r\n");
      // The two temporary files stay as after other I/O errors, but neither a named new file nor a
      // kept copy may be among them.
      std::vector<std::string> names = {"list.na", "vukro.$$$", "vukro.$$2"};
      if (inPlace) names.push_back("x");
      EXPECT_EQ(run.dir().Names(), names);
    }
  }
}

TEST(NewList, TheRenameItselfIsSyncedToTheDisk) {
  SystemCallOverride restore;
  static bool renamed = false;
  static bool synced = false;
  sys.renameat = [](int fromDirFd, const char* from, int toDirFd, const char* to) {
    const int result = RealSystemCalls().renameat(fromDirFd, from, toDirFd, to);
    // Noted only for a rename that succeeded, so that a sync can be placed before or after it.
    renamed = result == 0;
    return result;
  };
  sys.fsync = [](int fd) {
    struct stat info {};
    const int result = RealSystemCalls().fsync(fd);
    // Only a successful sync of a directory after the rename counts. An earlier one would not
    // cover the new entry, which a crash could then undo.
    if (renamed && result == 0 && RealSystemCalls().fstat(fd, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      synced = true;
    }
    return result;
  };
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "b 1\r\na 2\r\n");
  EXPECT_EQ(run.Start({"list.na"}), 0) << run.err();
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(synced);
}

// The counterpart of the failed sync above: with a named file the run has to succeed both ways and
// take that file away again.
TEST(NewList, WithoutUnnamedFilesANamedOneServesAndGoesAgain) {
  SystemCallOverride restore;
  sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return RealSystemCalls().openat(dirFd, name, flags, mode);
  };
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "rename");
    ScriptedRun run(kDosVariant);
    run.dir().Write("list.na", "b 1\r\na 2\r\nB 3\r\n");
    std::vector<std::string> names = {"list.na"};
    if (inPlace) {
      ASSERT_EQ(::link(run.dir().Path("list.na").c_str(), run.dir().Path("x").c_str()), 0);
      names.push_back("x");
    }
    EXPECT_EQ(run.Start({"list.na", "-l:"}), 0) << run.err();
    EXPECT_EQ(run.dir().Read("list.na"), "A 2\r\nB 3\r\n");
    // The line b 1 was dropped in favour of B 3, and the log gives the tag in capitals.
    EXPECT_EQ(run.out(), "B\r\n");
    EXPECT_EQ(run.dir().Names(), names);
  }
}

}  // namespace
}  // namespace vukro
