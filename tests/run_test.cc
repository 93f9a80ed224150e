// Whole runs in-process: what the list, the log, the temporary files and the
// screen hold after a run completes, is stopped, or fails part-way.
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.h"
#include "platform/linux/system_calls.h"
#include "platform/system_error.h"
#include "run/failure.h"
#include "support/meddling_keyboard.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::MeddlingKeyboard;
using testing::ScriptedKeyboard;
using testing::ScriptedRun;

// Ends each line with CR LF, as the run writes them, even where the input had a bare LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

/// 120 lines with one TagKey: the sort needs three passes to emit them.
std::string OneTagList(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i % 2 ? "echo line " : "ECHO line ") + std::to_string(i) + "\n";
  return text;
}

TEST(CompleteRun, RewritesTheListAndLeavesTheFrameAndCursorAsTheyShouldBe) {
  const struct {
    const Variant* variant;
    int statusColumn;
  } cases[] = {{&kDosVariant, 25}, {&kOs2Variant, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant->versionLabel);
    ScriptedRun run(*c.variant);
    run.console().currentAttr = 0x07;
    // The input mixes case, spacing and line ends. "FOO   Dritte" replaces "foo Erste" because it
    // comes later, and the log names the tag once for the one dropped line. Descriptions line up
    // in column 8, behind the longest tag here, MODEMS with 6 characters, and a blank.
    run.dir().Write("list.na", "foo Erste\r\nBAR Zweite\r\nFOO   Dritte\nMODEMS x\r\n");
    EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), 0);

    EXPECT_EQ(run.dir().Read("list.na"), Lines({"BAR    Zweite", "FOO    Dritte", "MODEMS x"}));
    EXPECT_EQ(run.dir().Read("dupes.log"), Lines({"FOO"}));
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"dupes.log", "list.na"}));

    const CellGrid& grid = run.console().grid();
    EXPECT_EQ(grid.Text(c.statusColumn, c.statusColumn + 27, 11), "Dupes raus und neu schreiben");
    // The bar has 26 cells, one per letter, with A in column 26. The tags kept begin with B, F and
    // M, so those letters stand in columns 27, 31 and 38 and dashes fill the others.
    EXPECT_EQ(grid.Text(26, 51, 12), "-B---F------M-------------");
    EXPECT_EQ(run.console().cursor(), (Position{1, 14}));
    EXPECT_EQ(run.console().currentAttr, 0x07);
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), "");
  }
}

TEST(CompleteRun, AnEmptyListStaysEmptyAndTheBarShowsAllEntries) {
  ScriptedRun run(kDosVariant);
  // Blank lines make no entry, so they do not return in the new list. The log is still created,
  // but empty.
  run.dir().Write("list.na", "\r\n\r\n");
  EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), 0);
  EXPECT_EQ(run.dir().Read("list.na"), "");
  EXPECT_EQ(run.dir().Read("dupes.log"), "");
  EXPECT_EQ(run.console().grid().Text(26, 51, 12), std::string(26, '-'));
}

TEST(CompleteRun, AnEmptyLogNameWritesTheLogToStandardOutput) {
  ScriptedRun run(kOs2Variant);
  // The tag a comes three times and its last line wins, so two lines are dropped and the log gets
  // two entries. They are in capitals even with -chaos, which keeps "b 3" as typed.
  run.dir().Write("list.na", "a 1\r\nA 2\r\nb 3\r\nA 4\r\n");
  EXPECT_EQ(run.Start({"list.na", "-l:", "-chaos"}), 0);
  EXPECT_EQ(run.dir().Read("list.na"), Lines({"A 4", "b 3"}));
  EXPECT_EQ(run.out(), Lines({"A", "A"}));
}

TEST(CompleteRun, AListNamedThroughALinkStaysALinkAndKeepsItsPermissions) {
  ScriptedRun run(kDosVariant);
  ASSERT_EQ(::mkdirat(run.dir().fd(), "lists", 0755), 0);
  run.dir().Write("lists/real.na", "b 1\r\na 2\r\n", 0640);
  ASSERT_EQ(::symlinkat("lists/real.na", run.dir().fd(), "link.na"), 0);
  EXPECT_EQ(run.Start({"link.na", "-chaos"}), 0);

  // lstat looks at the link itself, where stat would follow it. This shows that the rewrite did
  // not put a plain file in the link's place.
  struct stat info {};
  ASSERT_EQ(::lstat(run.dir().Path("link.na").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(run.dir().Read("lists/real.na"), Lines({"a 2", "b 1"}));
  ASSERT_EQ(::stat(run.dir().Path("lists/real.na").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"link.na", "lists"}));
}

TEST(StoppedRun, EscapeLeavesTheListExactlyAsItWas) {
  for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
    SCOPED_TRACE(variant->versionLabel);
    // The 120 lines need three passes, so there is time for both keys: 'x' is taken and ignored,
    // then 27, Escape, stops the run before the rewrite.
    ScriptedKeyboard keyboard{'x', 27};
    ScriptedRun run(*variant, &keyboard);
    const std::string list = OneTagList(120);
    run.dir().Write("list.na", list);
    EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), 1);
    EXPECT_EQ(keyboard.taken(), 2u);
    EXPECT_EQ(run.dir().Read("list.na"), list);
    // The log already exists when the run stops, but as the list was not replaced, nothing counts
    // as dropped and it stays empty.
    EXPECT_EQ(run.dir().Read("dupes.log"), "");
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"dupes.log", "list.na"}));
    EXPECT_NE(run.console().grid().RowText(11).find(std::string(kStoppedNote)), std::string::npos);
    EXPECT_EQ(run.console().cursor(), (Position{1, 14}));
  }
}

TEST(StoppedRun, KeysOtherThanEscapeDoNotStopTheSort) {
  ScriptedKeyboard keyboard{'x', 0, 72, 13};
  ScriptedRun run(kDosVariant, &keyboard);
  run.dir().Write("list.na", OneTagList(120));
  EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0);
  // The same list that Escape leaves alone is sorted to its end here. With -chaos the surviving
  // line keeps its small letters.
  EXPECT_EQ(run.dir().Read("list.na"), Lines({"echo line 119"}));
}

/// Runs with the process's file size limit at `limit` bytes, so that a
/// write past it fails as on a full disk.
int StartWithFileSizeLimit(ScriptedRun& run, rlim_t limit, const std::vector<std::string>& args) {
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // run can report.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights; this has to happen after the run, because the limit holds for the
  // whole test process.
  low.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &low);
  const int code = run.Start(args);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  return code;
}

TEST(FailedRun, AFullDiskDuringTheRewriteLeavesTheListWhole) {
  // Lines of 255 characters take 257 bytes in the list but 256 in the
  // record files, so only the rewrite reaches the limit.
  std::string list;
  for (char tag = 'A'; tag <= 'J'; ++tag) list += tag + std::string(254, 'x') + "\r\n";
  for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
    SCOPED_TRACE(variant->versionLabel);
    ScriptedRun run(*variant);
    run.dir().Write("list.na", list);
    // The limit is 2565 bytes. Ten records of 256 make 2560 and fit, while ten list lines of 257
    // make 2570 and do not.
    const int code = StartWithFileSizeLimit(run, 10 * 256 + 5, {"list.na", "-chaos"});
    EXPECT_EQ(run.dir().Read("list.na"), list);
    // No half-written replacement is left; the temporary files stay, as
    // after any I/O error.
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "vukro.$$$", "vukro.$$2"}));
    // The DOS build reports on standard output and exits with the error number itself. The OS/2
    // build reports on standard error and exits with 4.
    if (variant == &kDosVariant) {
      EXPECT_EQ(code, 101);
      EXPECT_TRUE(run.out().starts_with("Runtime error 101 at ")) << run.out();
    } else {
      EXPECT_EQ(code, 4);
      EXPECT_TRUE(run.err().starts_with("I/O error: status = 101  API code = ")) << run.err();
    }
  }
}

TEST(FailedRun, ALogThatCannotBeWrittenOutIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const struct {
    const Variant* variant;
    int exitCode;
  } cases[] = {{&kDosVariant, 101}, {&kOs2Variant, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant->versionLabel);
    ScriptedRun run(*c.variant);
    // Two lines of one tag give the log one entry. Without a dropped line there would be nothing
    // to write to /dev/full, where writes fail as on a full disk.
    run.dir().Write("list.na", "A 1\r\nA 2\r\n");
    EXPECT_EQ(run.Start({"list.na", "-l:/dev/full"}), c.exitCode);
    // The log is written only once the new list is in place, complete.
    EXPECT_EQ(run.dir().Read("list.na"), "A 2\r\n");
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "vukro.$$$", "vukro.$$2"}));
  }
}

TEST(FailedRun, ATemporaryFileThatCannotBeDeletedEndsTheCleanUpWithTheReport) {
  const struct {
    const Variant* variant;
    int exitCode;
    const char* report;
  } cases[] = {{&kDosVariant, 31, "Runtime error 031 at "},
               {&kOs2Variant, 4, "I/O error: status = 31  API code = 5\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant->versionLabel);
    SystemCallOverride restore;
    // Only the sorted file's deletion fails; any other name goes to the real call, so the rest of
    // the run works as usual.
    sys.unlinkat = [](int dirFd, const char* name, int flags) {
      if (std::string_view(name) != "vukro.$$2")
        return RealSystemCalls().unlinkat(dirFd, name, flags);
      errno = EIO;
      return -1;
    };
    ScriptedRun run(*c.variant);
    run.dir().Write("list.na", "b 1\r\na 2\r\nB 3\r\n");
    EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), c.exitCode);
    const std::string report = c.variant == &kDosVariant ? run.out() : run.err();
    // Only the beginning is compared, since the DOS report goes on with the location of the error.
    EXPECT_TRUE(report.starts_with(c.report)) << report;
    // The run was complete: the list and the log are written out.
    EXPECT_EQ(run.dir().Read("list.na"), Lines({"A 2", "B 3"}));
    EXPECT_EQ(run.dir().Read("dupes.log"), Lines({"B"}));
    // The index file, whose deletion came next, stays with the sorted file.
    EXPECT_EQ(run.dir().Names(),
              (std::vector<std::string>{"dupes.log", "list.na", "vukro.$$$", "vukro.$$2"}));
  }
}

std::string LinkTarget(const testing::ScratchDir& dir, const std::string& name) {
  char target[256] = {};
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty string, and a target longer than 255 characters is cut.
  const ssize_t length = ::readlink(dir.Path(name).c_str(), target, sizeof target - 1);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

TEST(ChangedList, AListChangedWhileTheRunWorksIsLeftAsItBecame) {
  const std::string list = OneTagList(120);
  const struct {
    const char* what;
    std::function<void(testing::ScratchDir&)> change;
    std::string after;
  } cases[] = {
      {"appended to",
       [](testing::ScratchDir& dir) {
         // Appending keeps the file and its inode, so a check of the file's identity alone would
         // miss this change.
         const int fd = ::open(dir.Path("list.na").c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "NEU x\r\n", 7), 7);
         ::close(fd);
       },
       list + "NEU x\r\n"},
      {"replaced by another file",
       [](testing::ScratchDir& dir) {
         dir.Write("incoming.na", "IN 1\r\n");
         // The rename puts another file under the list's name, so its content must survive
         // although the run has read a different one.
         ASSERT_EQ(::rename(dir.Path("incoming.na").c_str(), dir.Path("list.na").c_str()), 0);
       },
       "IN 1\r\n"},
      {"replaced at the same size",
       [list](testing::ScratchDir& dir) {
         std::string other = list;
         // One changed letter keeps the length, so the size alone cannot reveal this change.
         other[0] = 'X';
         dir.Write("list.na", other);
       },
       std::string("X").append(list, 1)},
      // Only the size tells this one: the modification time is put back.
      {"appended to within one timestamp tick",
       [](testing::ScratchDir& dir) {
         const int fd = ::open(dir.Path("list.na").c_str(), O_WRONLY | O_APPEND);
         struct stat before {};
         ASSERT_EQ(::fstat(fd, &before), 0);
         ASSERT_EQ(::write(fd, "NEU x\r\n", 7), 7);
         // Putting both times back after the write leaves the size as the sign: it grew by 7
         // bytes.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       },
       list + "NEU x\r\n"},
      // Only the nanoseconds tell this one: same file, size and second.
      {"edited in place within the same second",
       [](testing::ScratchDir& dir) {
         const int fd = ::open(dir.Path("list.na").c_str(), O_WRONLY);
         struct stat before {};
         ASSERT_EQ(::fstat(fd, &before), 0);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         timespec changed = before.st_mtim;
         // Moves the modification time by a nanosecond without leaving the second: 500 becomes
         // 499, and 0 becomes 1 because a negative value is not allowed.
         changed.tv_nsec = changed.tv_nsec > 0 ? changed.tv_nsec - 1 : 1;
         const timespec times[2] = {before.st_atim, changed};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       },
       std::string("X").append(list, 1)},
  };
  for (const auto& c : cases) {
    for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
      for (const bool toStandardOutput : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " / " + std::string(variant->versionLabel) +
                     (toStandardOutput ? " / -l:" : " / -l:dupes.log"));
        // The keyboard has to exist before the run that takes it, but the directory comes with the
        // run. The lambda holds a reference to this pointer, which is set below and first used
        // when the run asks for a key.
        testing::ScratchDir* dir = nullptr;
        MeddlingKeyboard keyboard([&] { c.change(*dir); });
        ScriptedRun run(*variant, &keyboard);
        dir = &run.dir();
        run.dir().Write("list.na", list);
        // A changed list has an exit code of its own, 8, for both builds and whichever way the log
        // goes.
        EXPECT_EQ(run.Start({"list.na", toStandardOutput ? "-l:" : "-l:dupes.log"}), 8);
        EXPECT_EQ(run.dir().Read("list.na"), c.after);
        EXPECT_EQ(
            run.err(),
            "Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist..\n");
        // Nothing was replaced, so nothing was dropped: the log stays empty.
        EXPECT_EQ(run.out(), "");
        std::vector<std::string> names = {"list.na"};
        if (!toStandardOutput) {
          EXPECT_EQ(run.dir().Read("dupes.log"), "");
          // Goes to the front because the names are compared in alphabetical order.
          names.insert(names.begin(), "dupes.log");
        }
        // The clean-up ran, and the new list is gone.
        EXPECT_EQ(run.dir().Names(), names);
      }
    }
  }
}

TEST(ChangedList, ALinkRetargetedMeanwhileStillLeadsTheRewriteToTheFileThatWasRead) {
  testing::ScratchDir* dir = nullptr;
  MeddlingKeyboard keyboard([&] {
    // At this point the run has already opened real.na through the link. The new target must not
    // become the file that is rewritten.
    ASSERT_EQ(::unlink(dir->Path("link.na").c_str()), 0);
    ASSERT_EQ(::symlink("other.na", dir->Path("link.na").c_str()), 0);
  });
  ScriptedRun run(kDosVariant, &keyboard);
  dir = &run.dir();
  run.dir().Write("real.na", OneTagList(120));
  run.dir().Write("other.na", "precious\r\n");
  ASSERT_EQ(::symlink("real.na", run.dir().Path("link.na").c_str()), 0);
  EXPECT_EQ(run.Start({"link.na", "-chaos"}), 0);
  EXPECT_EQ(run.dir().Read("real.na"), Lines({"echo line 119"}));
  EXPECT_EQ(run.dir().Read("other.na"), "precious\r\n");
  // The run leaves the link as the other party set it and does not turn it back to real.na.
  EXPECT_EQ(LinkTarget(run.dir(), "link.na"), "other.na");
}

TEST(CompleteRun, ATemporaryFileRemovedMeanwhileCountsAsDeleted) {
  const struct {
    const char* what;
    bool replaced;  // somebody else's file took the name
  } cases[] = {{"removed", false}, {"replaced by another file", true}};
  for (const auto& c : cases) {
    for (const char* name : {"vukro.$$$", "vukro.$$2"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + name);
      testing::ScratchDir* dir = nullptr;
      MeddlingKeyboard keyboard([&] {
        // The name disappears while the run still uses the open file. On Linux the file lives on
        // until its last descriptor is closed, so the sort can finish.
        ASSERT_EQ(::unlinkat(dir->fd(), name, 0), 0);
        if (c.replaced) dir->Write(name, "not the run's");
      });
      ScriptedRun run(kOs2Variant, &keyboard);
      dir = &run.dir();
      run.dir().Write("list.na", OneTagList(120));
      EXPECT_EQ(run.Start({"list.na"}), 0) << run.err();
      EXPECT_EQ(run.dir().Read("list.na"), Lines({"ECHO line 119"}));
      std::vector<std::string> names = {"list.na"};
      if (c.replaced) {
        // A file that took the name meanwhile is not the run's own, so the clean-up has to leave
        // it there.
        EXPECT_EQ(run.dir().Read(name), "not the run's");
        names.push_back(name);
      }
      EXPECT_EQ(run.dir().Names(), names);
    }
  }
}

TEST(InPlace, EveryHardLinkOfTheListSeesTheNewList) {
  ScriptedRun run(kOs2Variant);
  run.dir().Write("list.na", "b 1\r\na 2\r\n", 0640);
  // A second name rules out replacing the list by renaming a new file over it: other.na would then
  // keep the old content.
  ASSERT_EQ(::link(run.dir().Path("list.na").c_str(), run.dir().Path("other.na").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(run.dir().Path("list.na").c_str(), &before), 0);
  EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0);
  EXPECT_EQ(run.dir().Read("list.na"), Lines({"a 2", "b 1"}));
  EXPECT_EQ(run.dir().Read("other.na"), Lines({"a 2", "b 1"}));
  struct stat after {};
  ASSERT_EQ(::stat(run.dir().Path("list.na").c_str(), &after), 0);
  // The same inode and two links show that the content was written into the existing file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The complete copy that served the rewrite is gone again.
  EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "other.na"}));
}

TEST(InPlace, AShrinkingListIsCutToItsNewLength) {
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", OneTagList(120));
  // The hard link forces the rewrite in place. There 120 lines shrink to one, and without a cut at
  // the new end the old text would still follow it.
  ASSERT_EQ(::link(run.dir().Path("list.na").c_str(), run.dir().Path("other.na").c_str()), 0);
  EXPECT_EQ(run.Start({"list.na"}), 0);
  EXPECT_EQ(run.dir().Read("other.na"), Lines({"ECHO line 119"}));
}

TEST(NewFile, ItsNameDoesNotGrowWithTheListsName) {
  // A file name may have at most 255 bytes on the usual Linux file systems. At these lengths a new
  // name made from the list's name plus an addition could become too long to create.
  for (std::size_t length : {245u, 250u, 255u}) {
    SCOPED_TRACE(length);
    ScriptedRun run(kDosVariant);
    const std::string name(length, 'n');
    run.dir().Write(name, "b 1\r\na 2\r\n");
    EXPECT_EQ(run.Start({name, "-chaos"}), 0);
    EXPECT_EQ(run.dir().Read(name), Lines({"a 2", "b 1"}));
    EXPECT_EQ(run.dir().Names(), std::vector<std::string>{name});
  }
}

TEST(Metadata, InodeFlagsStayOnDiskAndInMemoryFileSystems) {
  // No dump, no access times: flags anyone may set on his own files.
  constexpr int kFlags = FS_NODUMP_FL | FS_NOATIME_FL;
  // An empty parent stands for the usual temporary directory; /dev/shm adds a file system held in
  // memory.
  for (const char* parent : {"", "/dev/shm"}) {
    for (const bool setFlagsRefused : {false, true}) {
      SCOPED_TRACE(std::string(*parent ? parent : "temporary directory") +
                   (setFlagsRefused ? " / flags refused" : ""));
      SystemCallOverride restore;
      if (setFlagsRefused) {
        // Only setting the flags is refused; reading them still reaches the real call. The run can
        // see that there are flags it cannot give to a new file.
        sys.ioctl = [](int fd, unsigned long request, void* argument) {
          if (request == FS_IOC_SETFLAGS) {
            errno = EOPNOTSUPP;
            return -1;
          }
          return RealSystemCalls().ioctl(fd, request, argument);
        };
      }
      ScriptedRun run(kDosVariant, nullptr, parent);
      run.dir().Write("list.na", "b 1\r\na 2\r\n");
      const int list = ::openat(run.dir().fd(), "list.na", O_RDONLY);
      int flags = 0;
      ASSERT_EQ(::ioctl(list, FS_IOC_GETFLAGS, &flags), 0);
      flags |= kFlags;
      // Calls the system directly and not through sys, so the refusal set above does not disturb
      // the preparation.
      if (::ioctl(list, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(list);
        GTEST_SKIP() << "no inode flags here";
      }
      struct stat before {};
      ASSERT_EQ(::fstat(list, &before), 0);
      ::close(list);
      EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0) << run.err();
      EXPECT_EQ(run.dir().Read("list.na"), "a 2\r\nb 1\r\n");
      const int after = ::openat(run.dir().fd(), "list.na", O_RDONLY);
      // Cleared first, so that a failing read cannot pass with the value left over from the
      // preparation.
      flags = 0;
      EXPECT_EQ(::ioctl(after, FS_IOC_GETFLAGS, &flags), 0);
      struct stat now {};
      ASSERT_EQ(::fstat(after, &now), 0);
      ::close(after);
      EXPECT_EQ(flags & kFlags, kFlags);
      // Renamed over where the new file took the flags, else copied in place.
      EXPECT_EQ(now.st_ino == before.st_ino, setFlagsRefused);
      EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na"}));
    }
  }
}

TEST(Metadata, OwnerGroupModeAndAttributesStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "b 1\r\na 2\r\n");
  const std::string path = run.dir().Path("list.na");
  ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
  // Has to follow the chown, because Linux clears the set-user-ID and set-group-ID bits of an
  // executable file when its owner changes. The mode 06751 contains both.
  ASSERT_EQ(::chmod(path.c_str(), 06751), 0);
  // Not every file system takes user attributes. Where this call fails, the check at the end is
  // left out.
  const bool attributes = ::setxattr(path.c_str(), "user.vukro", "wert", 4, 0) == 0;
  EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0);
  EXPECT_EQ(run.dir().Read("list.na"), Lines({"a 2", "b 1"}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  EXPECT_EQ(info.st_mode & 07777, 06751u);
  if (attributes) {
    // The four bytes come back without a terminating zero; the zeroed buffer supplies it for the
    // string comparison.
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.vukro", value, sizeof value), 4);
    EXPECT_STREQ(value, "wert");
  }
}

TEST(Metadata, TheQuotaProjectGoesWithTheList) {
  // A project the file system does not show here, told through the calls:
  // the list's, and whatever the new file is given.
  static ino_t listInode;
  // Static, so that the replacement function can reach it without a capture. A static keeps its
  // value when the test is repeated in one process, hence the reset below.
  static std::uint32_t givenProject;
  givenProject = 0;
  SystemCallOverride restore;
  sys.ioctl = [](int fd, unsigned long request, void* argument) {
    struct stat info {};
    // The request carries only a descriptor, so the list is recognised by its inode number.
    const bool list = RealSystemCalls().fstat(fd, &info) == 0 && info.st_ino == listInode;
    if (request == FS_IOC_FSGETXATTR) {
      auto* attributes = static_cast<struct fsxattr*>(argument);
      *attributes = {};
      // The list always answers 77. Any other file answers what was last set, so a run that reads
      // the value back sees its own setting.
      attributes->fsx_projid = list ? 77 : givenProject;
      return 0;
    }
    if (request == FS_IOC_FSSETXATTR) {
      givenProject = static_cast<const struct fsxattr*>(argument)->fsx_projid;
      return 0;
    }
    return RealSystemCalls().ioctl(fd, request, argument);
  };
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "b 1\r\na 2\r\n");
  struct stat info {};
  ASSERT_EQ(::fstatat(run.dir().fd(), "list.na", &info, 0), 0);
  // Has to be known before Start, since the replaced call compares against it while the run works.
  listInode = info.st_ino;
  EXPECT_EQ(run.Start({"list.na", "-chaos"}), 0) << run.err();
  EXPECT_EQ(givenProject, 77u);
  // Renamed over, since the new file took the project.
  ASSERT_EQ(::fstatat(run.dir().fd(), "list.na", &info, 0), 0);
  // A different inode means that a new file took the list's place instead of its content being
  // written over.
  EXPECT_NE(info.st_ino, listInode);
}

TEST(CompleteRun, ALogWithTheListsInodeNumberOnAnotherDeviceIsNoRunFile) {
  // A log on a tmpfs, say, whose inode number is the list's on its disk.
  static ino_t listInode;
  static ino_t logInode;
  SystemCallOverride restore;
  sys.fstat = [](int fd, struct stat* info) {
    const int result = RealSystemCalls().fstat(fd, info);
    if (result == 0 && info->st_ino == logInode) {
      // Lets the log appear with the list's inode number but, through the flipped lowest bit, on
      // another device. A check of the inode number alone would take the log for the list and
      // refuse it.
      info->st_ino = listInode;
      info->st_dev ^= 1;
    }
    return result;
  };
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "b 1\r\na 2\r\nb 3\r\n");
  // Made beforehand, because its inode number must be known before the run opens it.
  run.dir().Write("dupes.log", "");
  struct stat info {};
  ASSERT_EQ(::fstatat(run.dir().fd(), "list.na", &info, 0), 0);
  listInode = info.st_ino;
  ASSERT_EQ(::fstatat(run.dir().fd(), "dupes.log", &info, 0), 0);
  logInode = info.st_ino;
  EXPECT_EQ(run.Start({"list.na", "-chaos", "-l:dupes.log"}), 0) << run.err();
  // Ends the disguise before the checks: from here on no file's number matches.
  logInode = 0;
  // The entry for the dropped "b 1" shows that the log was accepted and written.
  EXPECT_EQ(run.dir().Read("dupes.log"), "B\r\n");
}

TEST(FailedRun, AnUnforeseenFailureIsReportedAndLeavesTheListAndNoNewFile) {
  const struct {
    const char* name;
    std::function<void()> failure;
    const char* err;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); },
       "Error! Unerwarteter Fehler: zu wenig Arbeitsspeicher\n"},
      {"another failure", [] { throw std::runtime_error("Fehler im Test"); },
       "Error! Unerwarteter Fehler: Fehler im Test\n"},
  };
  for (const auto& c : cases) {
    for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(variant->versionLabel));
      // The failure is thrown when the run asks for a key, so it strikes in the middle of the
      // sort, with both temporary files in use.
      MeddlingKeyboard keyboard(c.failure);
      ScriptedRun run(*variant, &keyboard);
      const std::string list = OneTagList(120);
      run.dir().Write("list.na", list);
      EXPECT_EQ(run.Start({"list.na"}), 10);
      EXPECT_EQ(run.err(), c.err);
      EXPECT_EQ(run.dir().Read("list.na"), list);
      // Unlike after a stop by Escape, the temporary files stay, but no half-made new list does.
      EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "vukro.$$$", "vukro.$$2"}));
    }
  }
}

TEST(MisspeltOption, IsIgnoredAndNamedOnStandardErrorAfterTheRunWhateverItsEnd) {
  // The lines "a 2" and "A 3" share a tag, so the cleaned list holds "A 3" and "B 1", and a log
  // holds the single entry A.
  const std::string list = "b 1\r\na 2\r\nA 3\r\n";
  const std::string cleaned = Lines({"A 3", "B 1"});
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* err;
    std::vector<std::string> names;  // the files left behind
  } cases[] = {
      {"the colon left out",
       {"list.na", "-ldupes.log"},
       0,
       "Unbekanntes Argument ignoriert: -ldupes.log\n",
       {"list.na"}},
      {"the name apart and -chaos misspelt",
       {"list.na", "-L", "dupes.log", "-chaso"},
       0,
       "Unbekanntes Argument ignoriert: -L dupes.log\n"
       "Unbekanntes Argument ignoriert: -chaso\n",
       {"list.na"}},
      {"among good options",
       {"list.na", "-l:dupes.log", "-c"},
       0,
       "Unbekanntes Argument ignoriert: -c\n",
       {"dupes.log", "list.na"}},
      {"after an error screen",
       {"missing.na", "-ldupes.log"},
       255,
       "Error! Konnte \"missing.na\" nicht oeffnen..\n"
       "Unbekanntes Argument ignoriert: -ldupes.log\n",
       {"list.na"}},
      {"the option right", {"list.na", "-l:dupes.log"}, 0, "", {"dupes.log", "list.na"}},
  };
  for (const auto& c : cases) {
    for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(variant->versionLabel));
      ScriptedRun run(*variant);
      run.dir().Write("list.na", list);
      EXPECT_EQ(run.Start(c.arguments), c.exitCode);
      // Compares the whole text, which fixes the order as well: the error message comes first,
      // then one line per ignored argument.
      EXPECT_EQ(run.err(), c.err);
      EXPECT_EQ(run.out(), "");
      // The list and the log as if the argument had not been there.
      EXPECT_EQ(run.dir().Read("list.na"), c.exitCode == 0 ? cleaned : list);
      EXPECT_EQ(run.dir().Names(), c.names);
      if (run.dir().Exists("dupes.log")) {
        EXPECT_EQ(run.dir().Read("dupes.log"), Lines({"A"}));
      }
    }
  }
}

TEST(MisspeltOption, IsNamedAfterAnUnforeseenFailuresReport) {
  // The exception cuts the run short after the arguments were read, and the note about -chaso
  // still has to follow the report.
  MeddlingKeyboard keyboard([] { throw std::bad_alloc(); });
  ScriptedRun run(kDosVariant, &keyboard);
  run.dir().Write("list.na", OneTagList(120));
  EXPECT_EQ(run.Start({"list.na", "-chaso"}), 10);
  EXPECT_EQ(run.err(),
            "Error! Unerwarteter Fehler: zu wenig Arbeitsspeicher\n"
            "Unbekanntes Argument ignoriert: -chaso\n");
}

TEST(CompleteRun, ALogOnStandardOutputKeepsWhatWasThere) {
  // As with ">>vukro.log": the earlier runs' lines stay, the new ones follow.
  ScriptedRun run(kDosVariant);
  const int out = run.environment().stdoutFd;
  ASSERT_EQ(::write(out, "FRUEHER\r\n", 9), 9);
  // Reads the current flags first and adds O_APPEND to them, as F_SETFL replaces the whole set.
  ASSERT_EQ(::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_APPEND), 0);
  run.dir().Write("list.na", "a 1\r\nA 2\r\n");
  EXPECT_EQ(run.Start({"list.na", "-l:"}), 0);
  EXPECT_EQ(run.out(), Lines({"FRUEHER", "A"}));
}

TEST(IoReport, HasEachBuildsLayout) {
  // EACCES is 13 on Linux and is reported as status 5. The OS/2 text shows both numbers, the DOS
  // text only the 5.
  const IoError error(SystemError(EACCES), IoLocation{0x1A2B, 0x0042});
  // The DOS layout pads the status to three digits and puts a colon between the two halves of the
  // address. The OS/2 layout does neither, but both keep the leading zeros of 0042.
  EXPECT_EQ(IoReportText(IoReportStyle::kDos, error), "Runtime error 005 at 1A2B:0042.\r\n");
  EXPECT_EQ(IoReportText(IoReportStyle::kOs2, error),
            "I/O error: status = 5  API code = 13\r\nRunError #5 at 1A2B0042\r\n");
}

}  // namespace
}  // namespace vukro
