// Every way a run can end before the passes: the usage screen, the four
// error screens and the refusals that keep the list and foreign files safe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/system_calls.h"
#include "platform/new_file_names.h"
#include "run/refusal_notes.h"
#include "run/run.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScriptedRun;

// Each line is padded to 67 characters, because the test reads columns 8 to 74 (74 - 8 + 1 = 67)
// and compares them whole. A changed text must keep that width, or the comparison with the screen
// fails.
const std::vector<std::string> kHelpLines = {
    "     <Datei>: die Datei, die bearbeitet werden soll (erforderlich) ",
    "-l:<dupelog>: schreibt in die Datei <dupelog> die Echos,           ",
    "              die doppelt vorhanden waren (optional)               ",
    "      -chaos: schreibt die Beschreibungen nicht linksbuendig,      ",
    "              sondern so, wie sie vorher vorhanden waren (optional)",
};

TEST(UsageScreen, PlacesEachBuildsSyntaxLineAndTheHelpLines) {
  const struct {
    const Variant* variant;
    int syntaxColumn;
  } cases[] = {{&kDosVariant, 17}, {&kOs2Variant, 16}};
  for (const auto& c : cases) {
    ScriptedRun run(*c.variant);
    // The start attribute differs from the 15 and 7 of the texts, so a screen that kept a text's
    // colour after the end would be noticed below.
    run.console().currentAttr = 0x1E;  // yellow on blue at start
    EXPECT_EQ(run.Start({}), 255);

    const CellGrid& grid = run.console().grid();
    const std::string syntax(c.variant->syntaxLine);
    // Columns count from 1 and Text includes its last column, hence the - 1: a text of 10
    // characters at column 17 is read from 17 to 26.
    EXPECT_EQ(grid.Text(c.syntaxColumn, c.syntaxColumn + static_cast<int>(syntax.size()) - 1, 10),
              syntax);
    EXPECT_EQ(grid.at(c.syntaxColumn, 10).attr, 15);
    // The blank before the text shows that the line begins at this very column and not further
    // left.
    EXPECT_EQ(grid.at(c.syntaxColumn - 1, 10).ch, ' ');
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(grid.Text(8, 74, 12 + i), kHelpLines[i]) << "row " << 12 + i;
      EXPECT_EQ(grid.at(8, 12 + i).attr, 7);
    }
    // The cleared cells keep the start-up attribute, which is restored.
    EXPECT_EQ(grid.at(1, 20).attr, 0x1E);
    EXPECT_EQ(run.console().currentAttr, 0x1E);
    // The help lines fill rows 12 to 16, so the cursor ends at the start of the next one, where
    // later output does not overwrite them.
    EXPECT_EQ(run.console().cursor(), (Position{1, 17}));
    EXPECT_TRUE(run.dir().Names().empty());

    // Headless, the same texts go to standard error as plain lines.
    std::string expected = syntax + "\n";
    // The padding belongs to the plain output too: the trailing blanks are expected before each
    // newline.
    for (const std::string& line : kHelpLines) expected += line + "\n";
    EXPECT_EQ(run.err(), expected);
    EXPECT_EQ(run.out(), "");
  }
}

/// What a run that ended on the error screen left.
struct ErrorScreenCase {
  const char* what;
  // Called once the run's directory exists and before Start, so that it can put files there.
  std::function<void(ScriptedRun&)> prepare;
  std::vector<std::string> arguments;
  // Compared twice: on the screen from column 1 of row 1, and on standard error with one newline
  // after it. It must fit into 80 columns here, since only row 1 is read.
  std::string message;
  // The names are compared element by element, so their order counts; the rows give them
  // alphabetically.
  std::vector<std::string> namesAfter;
};

TEST(ErrorScreen, EachFailureShowsItsMessageAndCleansUpWhatThisRunCreated) {
  const auto noList = [](ScriptedRun&) {};
  const auto list = [](ScriptedRun& run) { run.dir().Write("list.na", "FOO x\r\n"); };
  // The row whose sorted name is a directory fails after the index file was made, so the absence
  // of vukro.$$$ from its names shows the clean-up at work. The FIFO row would hang rather than
  // fail if the list were opened with a plain blocking open, which waits for a writer.
  const ErrorScreenCase cases[] = {
      {"missing list", noList, {"Nicht.Da"}, "Error! Konnte \"Nicht.Da\" nicht oeffnen..", {}},
      {"list is a directory",
       [](ScriptedRun& run) { ::mkdirat(run.dir().fd(), "adir", 0755); },
       {"adir"},
       "Error! Konnte \"adir\" nicht oeffnen..",
       {"adir"}},
      {"list is a FIFO",
       [](ScriptedRun& run) { ::mkfifoat(run.dir().fd(), "pipe", 0644); },
       {"pipe"},
       "Error! Konnte \"pipe\" nicht oeffnen..",
       {"pipe"}},
      {"index name is a directory",
       [list](ScriptedRun& run) {
         list(run);
         ::mkdirat(run.dir().fd(), "vukro.$$$", 0755);
       },
       {"list.na"},
       "Error! Konnte \"VUKRO.$$$\" nicht anlegen..",
       {"list.na", "vukro.$$$"}},
      {"sorted name is a directory",
       [list](ScriptedRun& run) {
         list(run);
         ::mkdirat(run.dir().fd(), "vukro.$$2", 0755);
       },
       {"list.na"},
       "Error! Konnte \"VUKRO.$$2\" nicht anlegen..",
       {"list.na", "vukro.$$2"}},
      {"log directory missing",
       list,
       {"list.na", "-chaos", "-l:nope/dupes.log"},
       "Error! Das angegebene DupeLogFile konnte nicht erstellt werden..",
       {"list.na"}},
  };
  for (const auto& c : cases) {
    // Both builds must give the same screen, exit code and remaining files, so each row runs once
    // per variant with its own ScriptedRun.
    for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
      SCOPED_TRACE(std::string(c.what) + " / " + std::string(variant->versionLabel));
      ScriptedRun run(*variant);
      c.prepare(run);
      EXPECT_EQ(run.Start(c.arguments), 255);
      const CellGrid& grid = run.console().grid();
      EXPECT_EQ(grid.Text(1, static_cast<int>(c.message.size()), 1), c.message);
      EXPECT_EQ(grid.at(1, 1).attr, 4);
      // The last cell of the 80 by 25 screen carries the message's attribute as well, so the
      // clearing used it and not only the text.
      EXPECT_EQ(grid.at(80, 25).attr, 4);
      EXPECT_EQ(grid.at(1, 2).ch, ' ');
      EXPECT_EQ(run.console().cursor(), (Position{1, 2}));
      EXPECT_EQ(run.dir().Names(), c.namesAfter);
      EXPECT_EQ(run.err(), c.message + "\n");
    }
  }
}

/// A refusal that adds its reason to the error screen's message.
struct RefusalCase {
  const char* what;
  std::function<void(ScriptedRun&)> prepare;
  std::vector<std::string> arguments;
  /// "<dir>" stands for the run's directory, "<pid>" for this process.
  std::string message;
  std::vector<std::string> namesAfter;
  // Set where a file must be given to another user, which takes root; the loop passes over such a
  // row otherwise. Rows that leave it out get false.
  bool needsRoot = false;
};

/// `message` with its place-holders filled in for `run`.
std::string Expanded(std::string message, ScriptedRun& run) {
  // Both values are known only while the test runs. In process 4711, for example, "(PID <pid>)"
  // becomes "(PID 4711)".
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"<dir>", run.dir().path()},
                                     {"<pid>", std::to_string(::getpid())}}) {
    // The search starts at the front again after each replacement and ends when no token is left.
    // A value must therefore not contain its own token, or the loop would not end.
    for (std::size_t at; (at = message.find(token)) != std::string::npos;) {
      message.replace(at, token.size(), value);
    }
  }
  return message;
}

/// Takes a lock of `type` on the list open at `fd`, as a run does (the one
/// byte far past its end), or as a reader may (all of it, `ofd` or classic).
void LockList(int fd, short type, bool asARun, bool ofd) {
  // The zeros matter: F_OFD_SETLK demands an l_pid of 0, and a start of 0 with a length of 0
  // covers the whole file, however long it grows.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (asARun) {
    // A record lock may cover bytes that do not exist, so one byte at offset 2^62 can mark a list
    // of any real size. A lock of length 0 reaches that far as well, which is why a reader's lock
    // on the whole file overlaps this byte.
    lock.l_start = off_t{1} << 62;
    lock.l_len = 1;
  }
  // An open-file lock belongs to the open file, a classic one to the process. Either collides with
  // an open-file lock taken through a separate open of the same file, even inside one process, so
  // the test can play the other party itself.
  ASSERT_EQ(::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &lock), 0);
}

// A lock another run holds on the list, open while a case runs.
int gHeldList = -1;

/// This process's name, which a log written to /proc/self/comm would change.
std::string ProcessName() {
  std::ifstream comm("/proc/self/comm");
  // Reads to the end, newline included, so that the texts before and after a run are compared
  // whole.
  return std::string(std::istreambuf_iterator<char>(comm), {});
}

TEST(ErrorScreen, EachRefusalSaysWhyAndCleansUpWhatThisRunCreated) {
  const auto list = [](ScriptedRun& run) { run.dir().Write("list.na", "FOO x\r\n"); };
  // Others may write here: where planted names are refused.
  const auto shared = [list](ScriptedRun& run) {
    list(run);
    // fchmod sets the mode exactly, whatever the umask is. Without the sticky bit, 0777 lets every
    // user rename or delete the entries here.
    ASSERT_EQ(::fchmod(run.dir().fd(), 0777), 0);
  };
  // Built by the run's own naming function, so the rows need no copy of its format.
  const std::string kept = KeptCopyName("list.na", 99999, 0);
  // This text ends with a blank because a note follows it in each row that uses it. logFailed has
  // none, so there the note brings its own blank.
  const std::string listFailed = "Error! Konnte \"list.na\" nicht oeffnen.. ";
  const std::string logFailed = "Error! Das angegebene DupeLogFile konnte nicht erstellt werden..";
  const std::string noLocks = "Das Dateisystem kann keine Dateien sperren (ENOLCK)..";
  // Each row sets up one obstacle and expects exit code 255, the reason after the message, and a
  // directory that holds just what prepare put there. Where a log was asked for, its absence from
  // the names shows that the refusal came before its creation.
  const RefusalCase cases[] = {
      {"a list of the kernel",
       [](ScriptedRun&) {},
       {"/proc/self/status"},
       "Error! Konnte \"/proc/self/status\" nicht oeffnen.. Das ist keine Datei auf einem "
       "Datentraeger.",
       {}},
      {"a log of the kernel",
       list,
       {"list.na", "-l:/proc/self/comm"},
       logFailed + " Das ist keine Datei auf einem Datentraeger.",
       {"list.na"}},
      {"a kept copy of a dead run",
       [list, kept](ScriptedRun& run) {
         // The list itself is whole here; the mere presence of the copy beside it has to stop the
         // run.
         list(run);
         run.dir().Write(kept, "FOO x\r\n", 0600);
       },
       {"list.na"},
       listFailed + "Eine vollstaendige Kopie liegt noch in <dir>/" + kept +
           "; die Liste ist vielleicht beschaedigt.",
       {"list.na", kept}},
      {"another run at work on the list",
       [list](ScriptedRun& run) {
         list(run);
         // A write lock can be taken only through a descriptor open for writing, hence O_RDWR. The
         // read locks in the next rows do with O_RDONLY.
         gHeldList = ::openat(run.dir().fd(), "list.na", O_RDWR);
         // The write lock on the one far byte makes the run speak of another run; a read lock on
         // the whole file, as below, makes it speak of another process.
         LockList(gHeldList, F_WRLCK, /*asARun=*/true, /*ofd=*/true);
       },
       {"list.na", "-l:dupes.log"},
       listFailed + "Ein anderer Lauf bearbeitet diese Liste.",
       {"list.na"}},
      {"a reader's lock of its open file",
       [list](ScriptedRun& run) {
         list(run);
         gHeldList = ::openat(run.dir().fd(), "list.na", O_RDONLY);
         LockList(gHeldList, F_RDLCK, /*asARun=*/false, /*ofd=*/true);
       },
       {"list.na"},
       listFailed + "Die Liste ist von einem anderen Prozess gesperrt.",
       {"list.na"}},
      {"a reader's classic lock, which names its process",
       [list](ScriptedRun& run) {
         list(run);
         gHeldList = ::openat(run.dir().fd(), "list.na", O_RDONLY);
         // The kernel names the process that holds a classic lock but none for an open-file lock,
         // so only this row expects a PID. It is the test's own.
         LockList(gHeldList, F_RDLCK, /*asARun=*/false, /*ofd=*/false);
       },
       {"list.na"},
       listFailed + "Die Liste ist von einem anderen Prozess gesperrt. (PID <pid>)",
       {"list.na"}},
      {"another user's list in a shared directory",
       [shared](ScriptedRun& run) {
         shared(run);
         ASSERT_EQ(::fchownat(run.dir().fd(), "list.na", 65534, 65534, 0), 0);
       },
       {"list.na"},
       listFailed + std::string(LogRefusalNote(WalkRefusal::kUntrustedFile)),
       {"list.na"},
       true},
      {"a list that cannot be locked",
       [list](ScriptedRun& run) {
         list(run);
         // Only the fcntl lock fails here, and the message blames the list. The next row lets
         // flock fail instead, and the message blames the index file: the two kinds of lock guard
         // different files.
         sys.fcntlLock = [](int, int, struct flock*) {
           errno = ENOLCK;
           return -1;
         };
       },
       {"list.na"},
       listFailed + noLocks,
       {"list.na"}},
      {"an index file that cannot be locked",
       [list](ScriptedRun& run) {
         list(run);
         sys.flock = [](int, int) {
           errno = ENOLCK;
           return -1;
         };
       },
       {"list.na"},
       "Error! Konnte \"VUKRO.$$$\" nicht anlegen.. " + noLocks,
       {"list.na"}},
      {"a kept copy beside a list deep down, named in full however long its path",
       [kept](ScriptedRun& run) {
         // These 200 characters come twice in the message, which therefore fills more than five
         // rows of 80. A path or a note cut short on the way would fail the comparison.
         const std::string deep(200, 'd');
         ASSERT_EQ(::mkdirat(run.dir().fd(), deep.c_str(), 0755), 0);
         run.dir().Write(deep + "/list.na", "FOO x\r\n");
         run.dir().Write(deep + "/" + kept, "FOO x\r\n", 0600);
       },
       {std::string(200, 'd') + "/list.na"},
       "Error! Konnte \"" + std::string(200, 'd') + "/list.na\" nicht oeffnen.. " +
           "Eine vollstaendige Kopie liegt noch in <dir>/" + std::string(200, 'd') + "/" + kept +
           "; die Liste ist vielleicht beschaedigt.",
       {std::string(200, 'd')}},
      {"a hard-linked list in a shared directory",
       [shared](ScriptedRun& run) {
         shared(run);
         ASSERT_EQ(::linkat(run.dir().fd(), "list.na", run.dir().fd(), "zweit.na", 0), 0);
       },
       {"list.na"},
       listFailed + "Die Liste hat weitere harte Links.",
       {"list.na", "zweit.na"}},
      {"a log planted as a hard link in a shared directory",
       [shared](ScriptedRun& run) {
         shared(run);
         run.dir().Write("victim", "precious");
         // The log's name now leads to the content of victim. A run that wrote through it would
         // change "precious", which the loop checks at its end.
         ASSERT_EQ(::linkat(run.dir().fd(), "victim", run.dir().fd(), "dupes.log", 0), 0);
       },
       {"list.na", "-l:dupes.log"},
       logFailed + " Die Datei hat weitere harte Links.",
       {"dupes.log", "list.na", "victim"}},
      {"a log planted as a dangling link in a shared directory",
       [shared](ScriptedRun& run) {
         shared(run);
         // The target does not exist. If an open that creates files followed this link,
         // made-by-the-run would appear in the directory and the check of the names would fail.
         ASSERT_EQ(::symlinkat("made-by-the-run", run.dir().fd(), "dupes.log"), 0);
       },
       {"list.na", "-l:dupes.log"},
       logFailed + " " + std::string(LogRefusalNote(WalkRefusal::kSharedLink)),
       {"dupes.log", "list.na"}},
  };
  std::string comm;
  for (const auto& c : cases) {
    for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
      SCOPED_TRACE(std::string(c.what) + " / " + std::string(variant->versionLabel));
      if (c.needsRoot && ::geteuid() != 0) continue;
      // One row points the log at /proc/self/comm, where a write would rename this process, so the
      // name is compared around each run.
      const std::string commBefore = ProcessName();
      ScriptedRun run(*variant);
      {
        // Ends with the inner block, so the real system calls are back before the checks below
        // read the directory.
        SystemCallOverride restore;
        c.prepare(run);
        EXPECT_EQ(run.Start(c.arguments), 255);
      }
      // The lock has to last for the whole run and is dropped by this close. The exchange puts -1
      // back, so that the next row starts without one.
      if (gHeldList >= 0) ::close(std::exchange(gHeldList, -1));
      const std::string message = Expanded(c.message, run);
      EXPECT_EQ(run.err(), message + "\n");
      const CellGrid& grid = run.console().grid();
      std::string screen;
      // Joins as many rows of 80 as the message needs, for example two for 130 characters. The
      // blanks behind its end are cut off before the comparison.
      for (int row = 1; screen.size() < message.size(); ++row) screen += grid.RowText(row);
      EXPECT_EQ(screen.substr(0, message.size()), message);
      EXPECT_EQ(run.dir().Names(), c.namesAfter);
      EXPECT_EQ(ProcessName(), commBefore);
      if (run.dir().Exists("victim")) {
        EXPECT_EQ(run.dir().Read("victim"), "precious");
      }
    }
  }
}

TEST(ErrorScreen, NoLinkInASharedDirectoryIsFollowedWhoeverOwnsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's link";
  constexpr uid_t kOther = 1234;
  for (const bool asLog : {false, true}) {
    // Owner 0 is the user this test runs as, so even a link that belongs to the run's own user has
    // to be refused.
    for (const uid_t owner : {kOther, uid_t{0}}) {
      SCOPED_TRACE(std::string(asLog ? "the log" : "the list") + ", link of " +
                   std::to_string(owner));
      ScriptedRun run(kDosVariant);
      // The sticky bit, as on /tmp, keeps users from removing each other's files, yet anyone may
      // still add a name.
      ASSERT_EQ(::fchmod(run.dir().fd(), 01777), 0);
      run.dir().Write("list.na", "FOO x\r\n");
      run.dir().Write("secret", "root only\n", 0600);
      // Even a link to its owner's own file: whoever may rename here may
      // have put any link here.
      ASSERT_EQ(::fchownat(run.dir().fd(), "secret", owner, owner, 0), 0);
      const char* planted = asLog ? "dupes.log" : "areas.na";
      ASSERT_EQ(::symlinkat("secret", run.dir().fd(), planted), 0);
      // The flag changes the owner of the link itself; without it the call would follow the link
      // and change secret instead.
      ASSERT_EQ(::fchownat(run.dir().fd(), planted, owner, owner, AT_SYMLINK_NOFOLLOW), 0);
      const std::vector<std::string> arguments =
          asLog ? std::vector<std::string>{"list.na", "-l:dupes.log"}
                : std::vector<std::string>{"areas.na"};
      EXPECT_EQ(run.Start(arguments), 255);
      const std::string message =
          (asLog ? "Error! Das angegebene DupeLogFile konnte nicht erstellt werden.. "
                 : "Error! Konnte \"areas.na\" nicht oeffnen.. ") +
          std::string(LogRefusalNote(WalkRefusal::kSharedLink));
      EXPECT_EQ(run.err(), message + "\n");
      EXPECT_EQ(run.dir().Read("secret"), "root only\n");
      EXPECT_EQ(run.dir().Read("list.na"), "FOO x\r\n");
    }
  }
}

TEST(ErrorScreen, LongMessageWrapsOntoTheNextRow) {
  ScriptedRun run(kDosVariant);
  const std::string name(90, 'n');
  EXPECT_EQ(run.Start({name}), 255);
  // The message takes 15 + 90 + 17 = 122 characters: 80 fill the first row and 42 go to the
  // second, which leaves the cursor on row 3.
  const std::string message = "Error! Konnte \"" + name + "\" nicht oeffnen..";
  const CellGrid& grid = run.console().grid();
  EXPECT_EQ(grid.RowText(1), message.substr(0, 80));
  EXPECT_EQ(grid.Text(1, static_cast<int>(message.size()) - 80, 2), message.substr(80));
  EXPECT_EQ(run.console().cursor(), (Position{1, 3}));
}

TEST(ErrorScreen, AnUnwritableIndexFileIsLeftAsItWas) {
  // A symbolic link named like the index file is never followed.
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "FOO x\r\n");
  run.dir().Write("target", "precious");
  // The target exists and can be written, so an open through the link would succeed. Only a check
  // for the link itself can cause the refusal.
  ASSERT_EQ(::symlinkat("target", run.dir().fd(), "vukro.$$$"), 0);
  EXPECT_EQ(run.Start({"list.na"}), 255);
  EXPECT_NE(run.console().grid().RowText(1).find("VUKRO.$$$"), std::string::npos);
  EXPECT_EQ(run.dir().Read("target"), "precious");
  // The link is still there: the clean-up removes only what the run created.
  EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "target", "vukro.$$$"}));
}

TEST(ErrorScreen, ALinkNamedLikeTheSortedFileIsNotFollowed) {
  ScriptedRun run(kOs2Variant);
  run.dir().Write("list.na", "FOO x\r\n");
  run.dir().Write("target", "precious");
  ASSERT_EQ(::symlinkat("target", run.dir().fd(), "vukro.$$2"), 0);
  EXPECT_EQ(run.Start({"list.na"}), 255);
  EXPECT_NE(run.console().grid().RowText(1).find("VUKRO.$$2"), std::string::npos);
  EXPECT_EQ(run.dir().Read("target"), "precious");
  // The index file this run created is gone again; the link stays.
  EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "target", "vukro.$$2"}));
}

TEST(ErrorScreen, ASecondRunInTheSameDirectoryTouchesNothingAndSaysWhy) {
  ScriptedRun run(kDosVariant);
  run.dir().Write("list.na", "FOO x\r\n");
  // Each file gets 256 bytes, the size of one record, so that emptying, rewriting or appending
  // would show afterwards.
  run.dir().Write("vukro.$$$", std::string(256, 'i'));
  run.dir().Write("vukro.$$2", std::string(256, 's'));
  // The first run holds the lock on its index file.
  const int held = ::openat(run.dir().fd(), "vukro.$$$", O_RDWR);
  // A flock belongs to the open file, not to the process, so it also stops the run's own open of
  // the same name within this process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), 255);
  ::close(held);
  const std::string message =
      "Error! Konnte \"VUKRO.$$$\" nicht anlegen.. "
      "Ein anderer Lauf arbeitet gerade in diesem Verzeichnis.";
  const CellGrid& grid = run.console().grid();
  // The message has 97 characters, so 80 are read from row 1 and the other 17 from row 2.
  EXPECT_EQ(grid.RowText(1) + grid.Text(1, static_cast<int>(message.size()) - 80, 2), message);
  EXPECT_EQ(run.err(), message + "\n");
  EXPECT_EQ(run.dir().Read("vukro.$$$"), std::string(256, 'i'));
  EXPECT_EQ(run.dir().Read("vukro.$$2"), std::string(256, 's'));
  // The log was asked for but is not there, so the lock on the index file is tried before the log
  // is created.
  EXPECT_FALSE(run.dir().Exists("dupes.log"));
}

TEST(ErrorScreen, ALogThatIsTheListOrATemporaryFileIsRefused) {
  const auto hardLink = [](ScriptedRun& run) {
    ASSERT_EQ(::linkat(run.dir().fd(), "list.na", run.dir().fd(), "hard.na", 0), 0);
  };
  const auto softLink = [](ScriptedRun& run) {
    ASSERT_EQ(::symlinkat("list.na", run.dir().fd(), "soft.na"), 0);
  };
  // Comparing names would catch only the plain "list.na". The other spelling and both links show
  // that the file behind the name counts.
  const struct {
    const char* logName;
    std::function<void(ScriptedRun&)> prepare;
  } cases[] = {
      {"list.na", [](ScriptedRun&) {}},
      {"./list.na", [](ScriptedRun&) {}},
      {"hard.na", hardLink},
      {"soft.na", softLink},
      {"vukro.$$$", [](ScriptedRun&) {}},
      {"vukro.$$2", [](ScriptedRun&) {}},
  };
  const std::string content = "FOO x\r\nBAR y\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logName);
    ScriptedRun run(kDosVariant);
    run.dir().Write("list.na", content);
    // Runs after the list is written, since the hard link needs an existing file.
    c.prepare(run);
    EXPECT_EQ(run.Start({"list.na", std::string("-l:") + c.logName}), 255);
    EXPECT_NE(run.console().grid().RowText(1).find("DupeLogFile"), std::string::npos);
    EXPECT_EQ(run.dir().Read("list.na"), content);
    EXPECT_FALSE(run.dir().Exists("vukro.$$$"));
    EXPECT_FALSE(run.dir().Exists("vukro.$$2"));
  }
}

TEST(ErrorScreen, AStandardOutputThatIsTheListOrATemporaryFileIsNoLog) {
  // As with "vukro list.na -l: >>list.na": refused before anything changes.
  for (const char* target : {"list.na", "vukro.$$$"}) {
    SCOPED_TRACE(target);
    ScriptedRun run(kDosVariant);
    const std::string content = "FOO x\r\nfoo y\r\n";
    run.dir().Write("list.na", content);
    // For list.na this opens the existing file. For vukro.$$$ O_CREAT makes an empty one, as a
    // shell does for a redirection before it starts the program.
    const int out = ::openat(run.dir().fd(), target, O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(out, 0);
    RunEnvironment environment = run.environment();
    // Run is called directly with a changed environment, so that this descriptor takes the place
    // of standard output.
    environment.stdoutFd = out;
    Console console(kDosVariant.console, nullptr, nullptr);
    EXPECT_EQ(vukro::Run(kDosVariant, {"list.na", "-l:"}, console, environment), 255);
    ::close(out);
    EXPECT_NE(console.grid().RowText(1).find("DupeLogFile"), std::string::npos);
    EXPECT_EQ(run.dir().Read("list.na"), content);
    // In the second case the empty vukro.$$$ made above is gone after the run as well.
    EXPECT_EQ(run.dir().Names(), std::vector<std::string>{"list.na"});
  }
}

/// The note of a temporary file's name that user `owner` holds.
std::string OwnerNote(uid_t owner) {
  // getpwuid returns null for a number without an account; the note then shows the number itself.
  const passwd* entry = ::getpwuid(owner);
  return "Die Datei dieses Namens gehoert " +
         (entry != nullptr ? std::string(entry->pw_name) : std::to_string(owner)) + ".";
}

TEST(ErrorScreen, ATemporaryFileThatIsNotOnlyOursIsLeftAlone) {
  // A hard link named like a temporary file would pass the records to its
  // other name; a file of another user could be read or written by them.
  const struct {
    const char* name;
    bool foreign;  // else: a second name of another file
    std::string message;
  } cases[] = {
      {"vukro.$$$", false, "Error! Konnte \"VUKRO.$$$\" nicht anlegen.."},
      {"vukro.$$2", false, "Error! Konnte \"VUKRO.$$2\" nicht anlegen.."},
      // Named, so that whoever meets the screen knows whom to ask.
      {"vukro.$$$", true, "Error! Konnte \"VUKRO.$$$\" nicht anlegen.. " + OwnerNote(65534)},
      {"vukro.$$2", true, "Error! Konnte \"VUKRO.$$2\" nicht anlegen.. " + OwnerNote(65534)},
  };
  // GTEST_SKIP leaves the test at once, so the loop only remembers that rows were passed over and
  // lets the others run first.
  bool skippedForeign = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.foreign ? " foreign" : " hard link"));
    if (c.foreign && ::geteuid() != 0) {
      skippedForeign = true;
      continue;
    }
    ScriptedRun run(kOs2Variant);
    run.dir().Write("list.na", "FOO x\r\n");
    run.dir().Write("other", "precious", 0666);
    if (c.foreign) {
      // Renamed rather than linked, so the file has a single name and its owner is the only
      // obstacle.
      ASSERT_EQ(::rename(run.dir().Path("other").c_str(), run.dir().Path(c.name).c_str()), 0);
      ASSERT_EQ(::chown(run.dir().Path(c.name).c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(::link(run.dir().Path("other").c_str(), run.dir().Path(c.name).c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(run.dir().Path(c.name).c_str(), &before), 0);
    EXPECT_EQ(run.Start({"list.na"}), 255);
    EXPECT_EQ(run.err(), c.message + "\n");
    EXPECT_EQ(run.dir().Read(c.name), "precious");
    struct stat after {};
    ASSERT_EQ(::stat(run.dir().Path(c.name).c_str(), &after), 0);
    // A run that tightened the permissions before it checked the file would be caught by this
    // comparison.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(run.dir().Exists(c.name));
    // The other temporary file must be absent too, whether it was not yet made or was removed
    // again.
    EXPECT_FALSE(run.dir().Exists(std::string(c.name) == "vukro.$$$" ? "vukro.$$2" : "vukro.$$$"));
  }
  // The other rows ran; say which did not.
  if (skippedForeign) GTEST_SKIP() << "the rows with another user's file need root to make it";
}

TEST(TemporaryFiles, WhereOthersMayWriteNothingPlantedThereStopsOrSteersARun) {
  for (const mode_t mode : {mode_t{01777}, mode_t{0777}}) {
    SCOPED_TRACE(mode);
    ScriptedRun run(kDosVariant);
    ASSERT_EQ(::fchmod(run.dir().fd(), mode), 0);
    run.dir().Write("list.na", "b 1\r\na 2\r\n");
    // Planted as a file nobody else may take, and as a link to the list.
    run.dir().Write("vukro.$$$", "planted", 0400);
    // If the run followed this link for its sorted records, it would write over its own input.
    ASSERT_EQ(::symlinkat("list.na", run.dir().fd(), "vukro.$$2"), 0);
    EXPECT_EQ(run.Start({"list.na"}), 0) << run.err();
    // The lines are sorted by tag, and without -chaos the tag is put in capitals: "b 1" becomes "B
    // 1" and moves behind "A 2".
    EXPECT_EQ(run.dir().Read("list.na"), "A 2\r\nB 1\r\n");
    EXPECT_EQ(run.dir().Read("vukro.$$$"), "planted");
    // Unnamed, the run's own files leave nothing behind.
    EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"list.na", "vukro.$$$", "vukro.$$2"}));
  }
}

TEST(ErrorScreen, AListNamedLikeATemporaryFileIsNotEmptied) {
  for (const char* name : {"vukro.$$$", "vukro.$$2"}) {
    SCOPED_TRACE(name);
    ScriptedRun run(kDosVariant);
    run.dir().Write(name, "FOO x\r\n");
    // The list is the very file a run would empty for its records, so the clash must be found
    // before that name is opened for them.
    EXPECT_EQ(run.Start({name}), 255);
    EXPECT_EQ(run.dir().Read(name), "FOO x\r\n");
  }
}

}  // namespace
}  // namespace vukro
