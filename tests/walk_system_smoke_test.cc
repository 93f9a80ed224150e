// The real system behind the walk's rules, one operation at a time, on this
// system's own disk: what the rules' table runs against an in-memory tree
// is what this system does. Builds for both systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_walk.h"
#include "platform/path_walk_system.h"
#include "platform/system_error.h"
#include "support/held_directory.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vukro {
namespace {

/// A list in a subdirectory of a directory of the test's own, and a walk
/// of this system that stands in that directory.
class RealWalkSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(held_.path() / "sub");
    held_.Write("sub/list.na", "x\r\n");
    ASSERT_TRUE(walk_.Begin(held_.fd(), "sub/list.na", kRead, begun_, steps_));
    // Where the system starts from the root (Windows), the walk goes down to
    // the test's directory first, as the rules would.
    ASSERT_GE(steps_.names.size(), 2u);
    if (!steps_.root.empty()) {
      ASSERT_FALSE(walk_.EnterRoot(steps_.root));
    }
    for (std::size_t at = 0; at + 2 < steps_.names.size(); ++at) {
      ASSERT_TRUE(walk_.Look(steps_.names[at]).exists) << steps_.names[at];
      ASSERT_FALSE(walk_.Enter(steps_.names[at], /*follow=*/false)) << steps_.names[at];
    }
  }

  static constexpr FinalOpening kRead{.access = FileAccess::kRead};
  testing::HeldDirectory held_{std::string("walk-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  WalkDirectory walk_;
  PathWalk begun_;
  PathSteps steps_;
};

TEST_F(RealWalkSystem, SplitsAPathIntoItsRootAndNames) {
  EXPECT_EQ(std::vector<std::string>(steps_.names.end() - 2, steps_.names.end()),
            (std::vector<std::string>{"sub", "list.na"}));
  const PathSteps absolute = walk_.Split(held_.Path("sub/list.na"));
  EXPECT_FALSE(absolute.root.empty());
  ASSERT_GE(absolute.names.size(), 2u);
  EXPECT_EQ(absolute.names.back(), "list.na");
  EXPECT_FALSE(walk_.EnterRoot(absolute.root));
  EXPECT_EQ(walk_.Errors().notFound, std::errc::no_such_file_or_directory);
}

TEST_F(RealWalkSystem, LooksAtNamesAndGoesIntoDirectories) {
  const NameLook missing = walk_.Look("nichts");
  EXPECT_FALSE(missing.exists);
  EXPECT_TRUE(missing.missing);
  const NameLook sub = walk_.Look("sub");
  EXPECT_TRUE(sub.exists);
  EXPECT_FALSE(sub.link);
  ASSERT_FALSE(walk_.Enter("sub", /*follow=*/false));
  EXPECT_FALSE(walk_.Shared());
  EXPECT_FALSE(walk_.OnKernelFileSystem());
  EXPECT_TRUE(walk_.DirectoryPath("sub/list.na").ends_with("sub"));
  ASSERT_FALSE(walk_.Enter("..", /*follow=*/false));
  EXPECT_TRUE(walk_.Look("sub").exists);
  EXPECT_TRUE(walk_.TakeDirectory().is_open());
}

TEST_F(RealWalkSystem, JudgesTheLastNameAndOpensThatVeryFile) {
  // A directory is entered as it was looked at.
  ASSERT_TRUE(walk_.Look("sub").exists);
  ASSERT_FALSE(walk_.Enter("sub", false));
  ASSERT_TRUE(walk_.Look("list.na").exists);
  const TargetLook target = walk_.LookAtTarget("list.na", /*follow=*/false);
  EXPECT_FALSE(target.error);
  EXPECT_TRUE(target.regular);
  EXPECT_TRUE(target.oneName);
  EXPECT_TRUE(target.trusted);
  File file;
  ASSERT_FALSE(walk_.OpenTarget(FileAccess::kRead, kRead, file));
  EXPECT_EQ(walk_.OpenedId(file), walk_.LookedId());
  char text[3] = {};
  EXPECT_EQ(file.ReadSome(text, sizeof text), 3u);
  EXPECT_TRUE(walk_.RefusesWriting(SystemErrorFor(std::errc::permission_denied)));
  EXPECT_FALSE(walk_.RefusesWriting(SystemErrorFor(std::errc::no_such_file_or_directory)));
}

TEST_F(RealWalkSystem, CreatesOnlyANewName) {
  const FinalOpening log{.access = FileAccess::kWrite, .create = true};
  File file;
  ASSERT_FALSE(walk_.Create("dupes.log", log, file));
  file.WriteAll("A\r\n", 3);
  file.CloseQuietly();
  EXPECT_EQ(walk_.Create("dupes.log", log, file), std::errc::file_exists);
  EXPECT_EQ(held_.Read("dupes.log"), "A\r\n");
}

#ifndef _WIN32
// Wine makes no symbolic links.
TEST_F(RealWalkSystem, ReadsALinksTargetFromTheLinkItself) {
  ASSERT_EQ(::symlinkat("sub/list.na", held_.fd(), "link"), 0);
  const NameLook link = walk_.Look("link");
  ASSERT_TRUE(link.link);
  const LinkFollowing following = walk_.FollowLink("link");
  EXPECT_EQ(following.kind, LinkFollowing::kTarget);
  EXPECT_EQ(following.target, "sub/list.na");
}
#endif

}  // namespace
}  // namespace vukro
