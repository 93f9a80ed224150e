// The new list's file: what a run that died left beside a list is removed by
// the next run on it, and only that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/atomic_replace.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ScratchDir;

TEST(Leftovers, OnlyUnlockedFilesOfThisListAreRemoved) {
  ScratchDir dir;
  dir.Write(".vukro-abc-17", "dead run");
  dir.Write(".vukro-abc-18", "living run");
  dir.Write(".vukro-abd-19", "another list");
  dir.Write("list.na", "x");
  ASSERT_EQ(::mkdir(dir.Path(".vukro-abc-20").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("list.na", dir.Path(".vukro-abc-21").c_str()), 0);
  const int living = ::open(dir.Path(".vukro-abc-18").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(living, LOCK_EX), 0);

  RemoveLeftovers(dir.fd(), ".vukro-abc-");
  ::close(living);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".vukro-abc-18", ".vukro-abc-20",
                                                   ".vukro-abc-21", ".vukro-abd-19", "list.na"}));
  EXPECT_EQ(dir.Read("list.na"), "x");
}

TEST(Leftovers, AnotherUsersFileStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make one";
  ScratchDir dir;
  dir.Write(".vukro-abc-17", "theirs");
  ASSERT_EQ(::chown(dir.Path(".vukro-abc-17").c_str(), 65534, 65534), 0);
  RemoveLeftovers(dir.fd(), ".vukro-abc-");
  EXPECT_TRUE(dir.Exists(".vukro-abc-17"));
}

}  // namespace
}  // namespace vukro
