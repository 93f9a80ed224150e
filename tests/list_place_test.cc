// Opening the list: a name that another program replaced between its look
// and its opening, or between its opening and its lock, is looked at anew,
// and a name that keeps changing is refused.
#include "platform/list_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/linux/system_calls.h"
#include "support/replaced_list_cases.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ReadAllFromStart;
using testing::ScratchDir;

int gDirFd = -1;
int gReplacements = 0;  // how many more times the list is replaced

/// Another program saves a new list over the old one, as editors do: a new
/// file, renamed over the list's name.
void ReplaceList() {
  if (gReplacements == 0) return;
  --gReplacements;
  const std::string content = "neu " + std::to_string(gReplacements) + "\r\n";
  const int fd = ::openat(gDirFd, "saved", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  ASSERT_EQ(::renameat(gDirFd, "saved", gDirFd, "list.na"), 0);
}

TEST(OpenList, AListReplacedMeanwhileIsOpenedAnewAndOneThatKeepsChangingIsRefused) {
  for (const auto& c : testing::kReplacedListCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("list.na", "alt\r\n");
    gDirFd = dir.fd();
    gReplacements = c.replacements;
    SystemCallOverride restore;
    if (c.atTheLock) {
      sys.fcntlLock = [](int fd, int command, struct flock* lock) {
        ReplaceList();
        return RealSystemCalls().fcntlLock(fd, command, lock);
      };
    } else {
      sys.openat = [](int dirFd, const char* name, int flags, mode_t mode) {
        // The list is opened for writing through the descriptor it is held by.
        if ((flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDWR) ReplaceList();
        return RealSystemCalls().openat(dirFd, name, flags, mode);
      };
    }
    const ListOpening opening = OpenList(dir.fd(), "list.na");
    EXPECT_EQ(opening.refusal, c.refusal);
    EXPECT_EQ(gReplacements, 0);
    if (opening.refusal != ListRefusal::kNone) continue;
    // The list the run holds is the one the name leads to now.
    EXPECT_EQ(ReadAllFromStart(opening.place.file.fd()), "neu 0\r\n");
    EXPECT_EQ(opening.place.asRead.size, 7);
    EXPECT_TRUE(StillAsRead(opening.place));
  }
}

TEST(OpenList, TheRunsLockOutlivesEveryOtherDescriptorOfTheList) {
  ScratchDir dir;
  dir.Write("list.na", "x\r\n");
  const ListOpening first = OpenList(dir.fd(), "list.na");
  ASSERT_EQ(first.refusal, ListRefusal::kNone);
  // A classic lock would go with any descriptor of the list this process
  // closes: a log or a check that opens the list by another name, say.
  ::close(::openat(dir.fd(), "list.na", O_RDONLY));
  EXPECT_EQ(OpenList(dir.fd(), "list.na").refusal, ListRefusal::kBusy);
}

}  // namespace
}  // namespace vukro
