// What the run finds and leaves beside a list: the leftovers of dead runs are
// removed by the next run on that list, a kept copy of a dead run stops it,
// and a temporary file is removed only while it is still this run's own.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/linux/system_calls.h"
#include "platform/list_place.h"
#include "platform/new_file_names.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ScratchDir;

/// Holds `path` open and locked, as a living run holds its new file.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

TEST(NewFileNames, StayShortAndTellListsApart) {
  const std::string longName(255, 'n');
  EXPECT_EQ(NewFileName(longName, 4711, 0).size(),
            std::string(".vukro-0123456789abcdef-4711").size());
  EXPECT_NE(NameStamp("areas.na"), NameStamp("areas.nb"));
  EXPECT_EQ(NewFileName("areas.na", 12, 0), NewFilePrefix("areas.na") + "12");
  EXPECT_EQ(NewFileName("areas.na", 12, 3), NewFilePrefix("areas.na") + "12-3");
  const std::string kept = KeptCopyName("areas.na", 12, 0);
  EXPECT_EQ(kept, "vukro." + NameStamp("areas.na") + ".12.neu");
  EXPECT_EQ(KeptCopyName("areas.na", 12, 2), "vukro." + NameStamp("areas.na") + ".12.2.neu");
  EXPECT_TRUE(IsKeptCopyName(kept, "areas.na"));
  EXPECT_FALSE(IsKeptCopyName(kept, "other.na"));
  EXPECT_FALSE(IsKeptCopyName("vukro." + NameStamp("areas.na") + ".neu", "areas.na"));
  EXPECT_EQ(PathInDirectory(".", "x"), "x");
  EXPECT_EQ(PathInDirectory("/", "x"), "/x");
  EXPECT_EQ(PathInDirectory("a/b", "x"), "a/b/x");
}

TEST(Leftovers, ADeadRunsFileIsRemovedWhoeverOwnsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's file";
  ScratchDir dir;
  // Given the list's owner before the run died, as a rename would have it.
  const std::string name = NewFileName("list.na", 17, 0);
  dir.Write(name, "theirs", 0640);
  ASSERT_EQ(::chown(dir.Path(name).c_str(), 65534, 65534), 0);
  RemoveLeftovers(dir.fd(), "list.na");
  EXPECT_FALSE(dir.Exists(name));
}

TEST(KeptCopies, OnlyADeadRunsCopyOfThisListIsFoundByItsFullPath) {
  ScratchDir dir;
  ASSERT_EQ(::mkdirat(dir.fd(), "lists", 0755), 0);
  dir.Write("lists/list.na", "x\r\n");
  ListOpening opening = OpenList(dir.fd(), "lists/list.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  const ListPlace& place = opening.place;
  EXPECT_EQ(FindKeptCopies(place, dir.fd()).trusted, std::nullopt);

  // Another list's copy, and one a living run holds, are no matter.
  dir.Write(KeptCopyName("other.na", 5, 0), "y");
  dir.Write(KeptCopyName("list.na", 6, 0), "held");
  {
    HeldLock living(dir.Path(KeptCopyName("list.na", 6, 0)));
    EXPECT_EQ(FindKeptCopies(place, dir.fd()).trusted, std::nullopt);
  }
  // Once that run is gone, its copy is found, in either place.
  EXPECT_EQ(FindKeptCopies(place, dir.fd()).trusted, dir.Path(KeptCopyName("list.na", 6, 0)));
  ASSERT_EQ(::unlinkat(dir.fd(), KeptCopyName("list.na", 6, 0).c_str(), 0), 0);
  dir.Write("lists/" + KeptCopyName("list.na", 7, 0), "beside the list");
  EXPECT_EQ(FindKeptCopies(place, dir.fd()).trusted,
            dir.Path("lists/" + KeptCopyName("list.na", 7, 0)));
}

TEST(KeptCopies, ACopyThatProvesNothingIsNamedButNeverTrusted) {
  ScratchDir dir;
  dir.Write("list.na", "x\r\n");
  ListOpening opening = OpenList(dir.fd(), "list.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  const std::string name = KeptCopyName("list.na", 8, 0);
  const struct {
    const char* what;
    std::function<void()> plant;
    bool needsRoot;
  } cases[] = {
      {"a second name of another file",
       [&] {
         dir.Write("other", "not a list");
         ASSERT_EQ(::linkat(dir.fd(), "other", dir.fd(), name.c_str(), 0), 0);
       },
       false},
      {"another user's file",
       [&] {
         dir.Write(name, "theirs");
         ASSERT_EQ(::fchownat(dir.fd(), name.c_str(), 65534, 65534, 0), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    c.plant();
    const KeptCopies found = FindKeptCopies(opening.place, dir.fd());
    EXPECT_EQ(found.trusted, std::nullopt);
    EXPECT_EQ(found.untrusted, std::vector<std::string>{dir.Path(name)});
    ASSERT_EQ(::unlinkat(dir.fd(), name.c_str(), 0), 0);
  }
}

TEST(KeptCopies, ARunsOwnCopyWhereOthersMayRenameItIsNotTrusted) {
  ScratchDir dir;
  dir.Write("list.na", "x\r\n");
  ListOpening opening = OpenList(dir.fd(), "list.na");
  ASSERT_EQ(opening.refusal, ListRefusal::kNone);
  const std::string name = KeptCopyName("list.na", 9, 0);
  dir.Write(name, "mine, or a file of mine another renamed");
  for (const mode_t mode : {mode_t{0775}, mode_t{01777}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::fchmod(dir.fd(), mode), 0);
    const KeptCopies found = FindKeptCopies(opening.place, dir.fd());
    // Sticky: nobody but this user may rename this user's files there.
    EXPECT_EQ(found.trusted.has_value(), (mode & S_ISVTX) != 0);
    EXPECT_EQ(found.untrusted.size(), (mode & S_ISVTX) != 0 ? 0u : 1u);
  }
  ASSERT_EQ(::fchmod(dir.fd(), 0700), 0);
}

TEST(ScratchFiles, AFileThisRunMadeButCannotLockIsRemovedAgain) {
  ScratchDir dir;
  SystemCallOverride restore;
  sys.flock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  ScratchOpening opening = OpenScratchFile(dir.fd(), "vukro.$$$", /*lock=*/true);
  EXPECT_EQ(opening.error, std::errc::no_lock_available);
  EXPECT_EQ(opening.refusal, ScratchRefusal::kNoLocks);
  EXPECT_FALSE(opening.file.is_open());
  EXPECT_TRUE(dir.Names().empty());

  // An earlier run's file that this run only took over stays.
  dir.Write("vukro.$$$", "", 0600);
  opening = OpenScratchFile(dir.fd(), "vukro.$$$", /*lock=*/true);
  EXPECT_EQ(opening.refusal, ScratchRefusal::kNoLocks);
  EXPECT_TRUE(dir.Exists("vukro.$$$"));
}

}  // namespace
}  // namespace vukro
