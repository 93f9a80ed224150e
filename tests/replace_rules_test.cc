// The rules of the list's replacement, run against a system in memory that
// behaves like POSIX or like Windows: for each fact of the disk and each
// step that goes wrong, the list ends old or new (or kept beside it, as the
// rules say), by the way the rules chose, with nothing left that they did
// not mean to leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/atomic_replace.h"
#include "platform/io_error.h"
#include "platform/new_file_names.h"
#include "support/fake_replace_system.h"

namespace vukro {
namespace {

using testing::FakeFacts;
using testing::FakeFault;
using testing::FakeKind;
using testing::FakeReplaceSystem;

const std::string kOld = "b y\r\na x\r\n";
const std::string kNew = "a x\r\nb y\r\n";

/// How a commit ended, as the run meets it.
enum class Ending {
  kReplaced,
  kListChanged,
  kChangedDuringCopy,  ///< exit 9: the list kept its mark, the new list was kept
  kFailed,             ///< an I/O error, the list untouched
  kPartialRewrite,     ///< an I/O error once the list was touched: the new list kept
};

/// Which way the list took, by what its name leads to afterwards.
enum class Way { kRename, kInPlace };

/// What the list and the directories hold once the replacement is gone.
enum class Left {
  kNothing,           ///< the list alone
  kKeptInWorkDir,     ///< and the new list, kept where the run works
  kKeptBesideList,    ///< the new list kept beside a list that has gone
  kSomebodysNewName,  ///< a file of somebody else's under the new file's name
};

std::string Kept() { return KeptCopyName("list.na", ::getpid(), 0); }

TEST(ReplaceRules, EachFactAndFaultEndsWithTheListOldOrNewByTheWayTheRulesChose) {
  const FakeFacts plain;
  const FakeFacts links{.hardLinks = true};
  const struct {
    const char* what;
    FakeKind kind;
    FakeFacts facts;
    FakeFault fault;
    bool changedBefore;  // another program writes the list before the commit
    Ending ending;
    int number;  // of the I/O error report, where one ends the commit
    Way way;
    std::string list;  // what the list's name holds at the end ("(none)": nothing)
    Left left;
  } cases[] = {
      // POSIX: a rename wherever one keeps the list what it is.
      {"nothing in the way", FakeKind::kPosix, plain, FakeFault::kNone, false, Ending::kReplaced, 0,
       Way::kRename, kNew, Left::kNothing},
      {"unnamed files",
       FakeKind::kPosix,
       {.unnamedFiles = true},
       FakeFault::kNone,
       false,
       Ending::kReplaced,
       0,
       Way::kRename,
       kNew,
       Left::kNothing},
      {"further hard links", FakeKind::kPosix, links, FakeFault::kNone, false, Ending::kReplaced, 0,
       Way::kInPlace, kNew, Left::kNothing},
      {"a sticky directory, list and directory another's",
       FakeKind::kPosix,
       {.stickyAndForeign = true},
       FakeFault::kNone,
       false,
       Ending::kReplaced,
       0,
       Way::kInPlace,
       kNew,
       Left::kNothing},
      {"a directory the user may not write",
       FakeKind::kPosix,
       {.unnamedFiles = true, .readOnlyDirectory = true},
       FakeFault::kNone,
       false,
       Ending::kReplaced,
       0,
       Way::kInPlace,
       kNew,
       Left::kNothing},
      {"a list mounted on its own",
       FakeKind::kPosix,
       {.ownMount = true},
       FakeFault::kNone,
       false,
       Ending::kReplaced,
       0,
       Way::kInPlace,
       kNew,
       Left::kNothing},
      {"a new file refused where the directory looked writable", FakeKind::kPosix, plain,
       FakeFault::kNewFileBesideListRefused, false, Ending::kReplaced, 0, Way::kInPlace, kNew,
       Left::kNothing},
      {"an owner the new file cannot take", FakeKind::kPosix, plain, FakeFault::kOwnerNotKept,
       false, Ending::kReplaced, 0, Way::kInPlace, kNew, Left::kNothing},
      {"an attribute the new file cannot take",
       FakeKind::kPosix,
       {.unnamedFiles = true},
       FakeFault::kAttributeNotKept,
       false,
       Ending::kReplaced,
       0,
       Way::kInPlace,
       kNew,
       Left::kNothing},
      {"a rename refused at the end", FakeKind::kPosix, plain, FakeFault::kReplaceRefused, false,
       Ending::kReplaced, 0, Way::kInPlace, kNew, Left::kNothing},
      {"a rename that fails", FakeKind::kPosix, plain, FakeFault::kReplaceFails, false,
       Ending::kFailed, kGeneralFailure, Way::kInPlace, kOld, Left::kNothing},
      {"a list written before the commit", FakeKind::kPosix, plain, FakeFault::kNone, true,
       Ending::kListChanged, 0, Way::kInPlace, kOld + "x\r\n", Left::kNothing},
      // POSIX, copied in place.
      {"the kept copy's name not synced", FakeKind::kPosix, links, FakeFault::kDirectorySyncFails,
       false, Ending::kFailed, kGeneralFailure, Way::kInPlace, kOld, Left::kNothing},
      {"no mark on the list", FakeKind::kPosix, links, FakeFault::kMarkRefused, false,
       Ending::kFailed, kAccessDenied, Way::kInPlace, kOld, Left::kNothing},
      {"the copy fails half way", FakeKind::kPosix, links, FakeFault::kListSyncFails, false,
       Ending::kPartialRewrite, kGeneralFailure, Way::kInPlace, kNew, Left::kKeptInWorkDir},
      {"an append during the copy", FakeKind::kPosix, links, FakeFault::kAppendDuringCopy, false,
       Ending::kChangedDuringCopy, 0, Way::kInPlace, kNew + "late\r\n", Left::kKeptInWorkDir},
      {"a list written before the copy", FakeKind::kPosix, links, FakeFault::kNone, true,
       Ending::kListChanged, 0, Way::kInPlace, kOld + "x\r\n", Left::kNothing},
      // Windows: rights known only by trying, ReplaceFileW, share modes.
      {"nothing in the way", FakeKind::kWindows, plain, FakeFault::kNone, false, Ending::kReplaced,
       0, Way::kRename, kNew, Left::kNothing},
      {"further hard links", FakeKind::kWindows, links, FakeFault::kNone, false, Ending::kReplaced,
       0, Way::kInPlace, kNew, Left::kNothing},
      {"a directory that refuses new names", FakeKind::kWindows, plain,
       FakeFault::kNewFileBesideListRefused, false, Ending::kReplaced, 0, Way::kInPlace, kNew,
       Left::kNothing},
      {"an attribute the new file cannot take", FakeKind::kWindows, plain,
       FakeFault::kAttributeNotKept, false, Ending::kReplaced, 0, Way::kInPlace, kNew,
       Left::kNothing},
      {"a replacement refused, both files as they were", FakeKind::kWindows, plain,
       FakeFault::kReplaceRefused, false, Ending::kReplaced, 0, Way::kInPlace, kNew,
       Left::kNothing},
      {"the list moved away, the new file left where it was", FakeKind::kWindows, plain,
       FakeFault::kReplaceHalfDone, false, Ending::kReplaced, 0, Way::kRename, kNew,
       Left::kNothing},
      {"the list moved away, the new file cannot follow", FakeKind::kWindows, plain,
       FakeFault::kReplaceHalfDoneMoveFails, false, Ending::kPartialRewrite, kGeneralFailure,
       Way::kRename, "(none)", Left::kKeptBesideList},
      {"the new file's name taken meanwhile", FakeKind::kWindows, plain, FakeFault::kReplaceFails,
       false, Ending::kFailed, kAccessDenied, Way::kInPlace, kOld, Left::kSomebodysNewName},
      {"the copy fails half way", FakeKind::kWindows, links, FakeFault::kListSyncFails, false,
       Ending::kPartialRewrite, kGeneralFailure, Way::kInPlace, kNew, Left::kKeptInWorkDir},
      {"a write that slips past the share mode", FakeKind::kWindows, links,
       FakeFault::kAppendDuringCopy, false, Ending::kChangedDuringCopy, 0, Way::kInPlace,
       kNew + "late\r\n", Left::kKeptInWorkDir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind == FakeKind::kPosix ? "POSIX: " : "Windows: ") + c.what);
    FakeReplaceSystem fake(c.kind, c.facts, c.fault);
    ListPlace place = fake.PlaceList(kOld);
    Ending ending = Ending::kReplaced;
    int number = 0;
    std::string keptPath;
    bool held = false;
    {
      FileReplacement replacement(place, fake.workDirFd(), fake);
      replacement.file().WriteAll(kNew.data(), kNew.size());
      if (c.changedBefore) fake.AppendToList("x\r\n");
      BreakHold breaks;
      try {
        switch (replacement.Commit(breaks)) {
          case CommitOutcome::kReplaced:
            ending = Ending::kReplaced;
            break;
          case CommitOutcome::kListChanged:
            ending = Ending::kListChanged;
            break;
          case CommitOutcome::kChangedDuringCopy:
            ending = Ending::kChangedDuringCopy;
            keptPath = replacement.keptPath();
            break;
        }
      } catch (const PartialRewrite& error) {
        ending = Ending::kPartialRewrite;
        number = error.number();
        keptPath = error.keptPath();
      } catch (const IoError& error) {
        ending = Ending::kFailed;
        number = error.number();
      }
      held = breaks.held();
      EXPECT_FALSE(fake.WritersHeldOff());
    }
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(fake.ListIsTheSameFile(), c.way == Way::kInPlace);
    EXPECT_EQ(fake.ContentOf("list.na"), c.list);
    // A copy that was cut, or that saw another write, keeps its break hold
    // for the report, its mark on the list and its kept copy.
    const bool copyCut = c.ending == Ending::kChangedDuringCopy ||
                         (c.ending == Ending::kPartialRewrite && c.left == Left::kKeptInWorkDir);
    EXPECT_EQ(held, copyCut);
    EXPECT_EQ(fake.ListMarked(), copyCut);
    std::set<std::string> besideList = {"list.na"};
    std::set<std::string> inWorkDir;
    switch (c.left) {
      case Left::kNothing:
        break;
      case Left::kKeptInWorkDir:
        inWorkDir.insert(Kept());
        EXPECT_EQ(keptPath, "/work/" + Kept());
        EXPECT_EQ(fake.ContentOf(Kept(), false), kNew);
        break;
      case Left::kKeptBesideList:
        besideList = {Kept()};
        EXPECT_EQ(keptPath, "/lists/" + Kept());
        EXPECT_EQ(fake.ContentOf(Kept()), kNew);
        break;
      case Left::kSomebodysNewName:
        besideList.insert(NewFileName("list.na", ::getpid(), 0));
        EXPECT_EQ(fake.ContentOf(NewFileName("list.na", ::getpid(), 0)), "somebody's\r\n");
        break;
    }
    EXPECT_EQ(fake.ListDirectoryNames(), besideList);
    EXPECT_EQ(fake.WorkDirectoryNames(), inWorkDir);
  }
}

}  // namespace
}  // namespace vukro
