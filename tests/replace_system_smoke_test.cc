// The real system behind the replacement's rules, one operation at a time,
// on this system's own disk: what the rules' table runs against a fake is
// what this system does. Builds for both systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/damage_mark.h"
#include "platform/list_place.h"
#include "platform/replace_system.h"
#include "platform/system_error.h"
#include "support/held_directory.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace vukro {
namespace {

/// A list, opened as a run opens it, in a directory of the test's own.
class RealReplaceSystem : public ::testing::Test {
 protected:
  // A failed assertion here keeps GoogleTest from running the test body, so the tests can rely on
  // place_ being open.
  void SetUp() override {
    held_.Write("list.na", "old\r\n");
    opening_ = OpenList(held_.fd(), "list.na");
    ASSERT_EQ(opening_.refusal, ListRefusal::kNone);
  }

  /// A new file named `name` beside the list, holding `content`.
  File NewFile(const std::string& name, const std::string& content) {
    File file;
    // The operations return an error code, so EXPECT_FALSE means that no error came back. An
    // ASSERT macro cannot be used here because it returns without a value.
    EXPECT_FALSE(system_.CreateNamed(held_.fd(), name, file));
    file.WriteAll(content.data(), content.size());
    return file;
  }

  ReplaceSystem& system_ = ThisSystemReplaces();
  // Named after the running test, so that tests do not share a directory. It is declared before
  // opening_ and so destroyed after it, once the list's handles are gone.
  testing::HeldDirectory held_{std::string("replace-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  ListOpening opening_;
  // Refers into opening_, so it shows the opened list once SetUp has assigned to that member.
  ListPlace& place_ = opening_.place;
};

TEST_F(RealReplaceSystem, TellsWhatFilesAndNamesAre) {
  const auto list = system_.Snapshot(place_.file);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size, 5);
  const NameSnapshot byName = system_.SnapshotOfName(held_.fd(), "list.na");
  ASSERT_TRUE(byName.snapshot.has_value());
  // Equal ids show that the open handle and the name lead to the same file.
  EXPECT_EQ(byName.snapshot->id, list->id);
  const NameSnapshot missing = system_.SnapshotOfName(held_.fd(), "nichts.na");
  EXPECT_FALSE(missing.snapshot.has_value());
  EXPECT_TRUE(system_.NameIsMissing(missing.error));
  EXPECT_TRUE(system_.IsRegular(place_.file));
  EXPECT_TRUE(system_.OwnedByThisUser(place_.file));
  EXPECT_FALSE(system_.OthersMayRenameIn(held_.fd()));
  const std::string full = system_.FullPath(held_.fd());
  // Just the last component is compared, since the path above it depends on the machine.
  EXPECT_TRUE(full.ends_with(testing::Utf8Of(held_.path().filename()))) << full;
}

TEST_F(RealReplaceSystem, FindsOpensAndRemovesWhatARunLeft) {
  held_.Write("vukro.a.neu", "kept");
  held_.Write("vukro.b.neu", "left");
  // The filter must leave out list.na, and the comparison also fixes the order of the names.
  EXPECT_EQ(
      system_.NamesIn(held_.fd(), [](std::string_view name) { return name.ends_with(".neu"); }),
      (std::vector<std::string>{"vukro.a.neu", "vukro.b.neu"}));
  const KeptCopyOpening kept = system_.OpenKeptCopy(held_.fd(), "vukro.a.neu");
  ASSERT_TRUE(kept.file.is_open()) << kept.error.message();
  EXPECT_TRUE(kept.directory.is_open());
  EXPECT_TRUE(system_.HeldByNoRun(kept.file));
  // A missing file must not be mistaken for one that somebody else holds open.
  EXPECT_FALSE(
      system_.HeldOpenElsewhere(std::make_error_code(std::errc::no_such_file_or_directory)));
  File look = system_.OpenToLook(held_.fd(), "vukro.b.neu", /*forRemoval=*/true);
  ASSERT_TRUE(look.is_open()) << LastSystemError().message();
  EXPECT_FALSE(system_.RemoveHeld(held_.fd(), "vukro.b.neu", look));
  look.CloseQuietly();  // Windows removes it once it is closed
  EXPECT_FALSE(held_.Exists("vukro.b.neu"));
}

TEST_F(RealReplaceSystem, MakesNamesAndSyncsANewFile) {
  const ReplaceFacts facts = system_.FactsAtStart(place_);
  EXPECT_FALSE(facts.extraLinks);
  EXPECT_TRUE(facts.directoryWritable);
  File unnamed;
  std::error_code error;
  // Only POSIX file systems have unnamed files; Windows names every file.
  if (system_.CreateUnnamed(held_.fd(), unnamed, error)) {
    EXPECT_TRUE(held_.Names() == std::set<std::string>{"list.na"});
    unnamed.WriteAll("u", 1);
    EXPECT_FALSE(system_.Rename(unnamed, held_.fd(), "", "named-late"));
    EXPECT_EQ(held_.Read("named-late"), "u");
  } else {
    EXPECT_FALSE(error) << error.message();
  }
  File fresh = NewFile("fresh", "new\r\n");
  // Creating a name that is already there must fail and not open the existing file.
  EXPECT_EQ(system_.CreateNamed(held_.fd(), "fresh", unnamed), std::errc::file_exists);
  EXPECT_FALSE(system_.Rename(fresh, held_.fd(), "fresh", "renamed"));
  // Rename never replaces an existing name; putting a file over the list is left to ReplaceList.
  EXPECT_EQ(system_.Rename(fresh, held_.fd(), "renamed", "list.na"), std::errc::file_exists);
  EXPECT_FALSE(system_.Sync(fresh));
  EXPECT_FALSE(system_.SyncDirectory(held_.fd()));
  KeptMetadata kept;
  // The result says whether the call worked, and kept says what the new file could take over. Both
  // files were made by the same user in the same directory, so both flags must be true.
  EXPECT_FALSE(system_.CarryMetadata(place_.file, fresh, kept));
  EXPECT_TRUE(kept.ownerAndGroup);
  EXPECT_TRUE(kept.attributes);
  fresh.CloseQuietly();
  EXPECT_EQ(held_.Read("renamed"), "new\r\n");
  EXPECT_EQ(held_.Read("list.na"), "old\r\n");
}

TEST_F(RealReplaceSystem, PutsTheNewFileInTheListsPlace) {
  File fresh = NewFile("fresh", "new\r\n");
  // Synced before the replacement, so that the content is on disk before the list's name leads to
  // it.
  ASSERT_FALSE(system_.Sync(fresh));
  const ReplaceResult result = system_.ReplaceList(place_, place_.directory.fd(), "fresh", fresh);
  EXPECT_EQ(result.end, ReplaceEnd::kReplaced) << result.error.message();
  EXPECT_EQ(held_.Read("list.na"), "new\r\n");
  EXPECT_FALSE(held_.Exists("fresh"));

  // Where the list's name leads nowhere any more (Windows' half-done
  // replacement): the new file opened again and moved to that name.
  File again = NewFile("again", "again\r\n");
  again.CloseQuietly();
  File reopened = system_.OpenNewFileAgain(held_.fd(), "again");
  EXPECT_TRUE(reopened.is_open());
  reopened.CloseQuietly();
  // Closed before the name is removed, because on Windows an open handle can hold up the removal.
  place_.file.CloseQuietly();
  std::filesystem::remove(held_.path() / "list.na");
  EXPECT_FALSE(system_.MoveToListsName(held_.fd(), "again", place_));
  EXPECT_EQ(held_.Read("list.na"), "again\r\n");
}

TEST_F(RealReplaceSystem, HoldsOffWritersWhileTheListIsCopiedOver) {
  // Linux grants a write lease only while the file is open nowhere else, so place_.file has to be
  // the sole opening of the list here.
  EXPECT_TRUE(system_.HoldOffWriters(place_.file));
#ifndef _WIN32
  // A write lease: another opening waits until it ends.
  EXPECT_EQ(::fcntl(place_.file.fd(), F_GETLEASE), F_WRLCK);
#endif
  system_.LetWritersIn(place_.file);
#ifndef _WIN32
  // F_UNLCK means that no lease is left on the file.
  EXPECT_EQ(::fcntl(place_.file.fd(), F_GETLEASE), F_UNLCK);
#endif
}

TEST_F(RealReplaceSystem, MarksTheListUntilItsCopyIsWhole) {
  const testing::HeldDirectory records("replace-records");
  // Points the mark records at a directory of this test's own and keeps the earlier setting for
  // the last call.
  const std::string before = UseRecordDirectory(records.Path("records"));
  EXPECT_EQ(system_.FindMark(place_.file), std::nullopt);
  DamageMark mark;
  // SetMark fills in mark, which ClearMark needs later to take the same mark away. FindMark works
  // from the list's file alone and must give back the path of the kept copy.
  ASSERT_FALSE(system_.SetMark(place_.file, held_.Path("kept.neu"), mark));
  const auto found = system_.FindMark(place_.file);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->keptPath, held_.Path("kept.neu"));
  system_.ClearMark(place_.file, mark);
  EXPECT_EQ(system_.FindMark(place_.file), std::nullopt);
  UseRecordDirectory(before);
}

}  // namespace
}  // namespace vukro
