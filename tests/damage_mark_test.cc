// A list that a copy in place may have left damaged is known as such to
// every later run, wherever it is started, until its kept copy is gone; and
// a copy that cannot leave that mark does not begin.
#include "platform/damage_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/system_calls.h"
#include "platform/new_file_names.h"
#include "run/run.h"
#include "support/private_records.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScratchDir;
using testing::ScriptedRun;

const char* AttributeName() {
  return ::geteuid() == 0 ? "trusted.vukro.copying" : "user.vukro.copying";
}

/// The list's own attribute, as anyone who may read it sees it.
std::string AttributeOf(const std::string& path) {
  char value[128] = {};
  const ssize_t size = ::getxattr(path.c_str(), AttributeName(), value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

/// A file system that takes no attributes.
void RefuseAttributes() {
  sys.fsetxattr = [](int, const char*, const void*, std::size_t, int) {
    errno = ENOTSUP;
    return -1;
  };
}

TEST(DamageMark, IsFoundByItsRecordOrItsAttributeAndGoesAgain) {
  for (const bool attributes : {true, false}) {
    SCOPED_TRACE(attributes ? "with attributes" : "a file system without attributes");
    ScratchDir dir;
    dir.Write("list.na", "x\r\n");
    SystemCallOverride restore;
    if (!attributes) RefuseAttributes();
    File list(::openat(dir.fd(), "list.na", O_RDWR | O_CLOEXEC));
    if (attributes && ::fsetxattr(list.fd(), "user.probe", "1", 1, 0) != 0) {
      GTEST_SKIP() << "no user attributes here";
    }
    EXPECT_EQ(FindDamageMark(list), std::nullopt);

    DamageMark mark;
    ASSERT_EQ(SetDamageMark(list, "/srv/fido/vukro.kept.neu", mark), std::error_code());
    EXPECT_LE(mark.id.size(), 64u);
    EXPECT_EQ(AttributeOf(dir.Path("list.na")), attributes ? mark.id : "");
    const auto found = FindDamageMark(list);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, mark.id);
    EXPECT_EQ(found->keptPath, "/srv/fido/vukro.kept.neu");

    ClearDamageMark(list, mark);
    EXPECT_EQ(FindDamageMark(list), std::nullopt);
    EXPECT_EQ(AttributeOf(dir.Path("list.na")), "");
  }
}

/// A list on a file system that takes user attributes, marked as a copy in
/// place marks it.
class MarkOnAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("list.na", "x\r\n");
    list_ = File(::openat(dir_.fd(), "list.na", O_RDWR | O_CLOEXEC));
    if (::fsetxattr(list_.fd(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no attributes";
    ASSERT_EQ(SetDamageMark(list_, "/kept", mark_), std::error_code());
  }

  ScratchDir dir_;
  File list_;
  DamageMark mark_;
};

TEST_F(MarkOnAttributes, IsFoundByItsIdWhereTheListsDeviceNumberChanged) {
  {
    // After a reboot, say, or on another machine's mount of the same disk.
    SystemCallOverride restore;
    sys.fstat = [](int fd, struct stat* info) {
      const int result = RealSystemCalls().fstat(fd, info);
      if (result == 0 && S_ISREG(info->st_mode)) info->st_dev += 1;
      return result;
    };
    const auto found = FindDamageMark(list_);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->keptPath, "/kept");
  }
  ClearDamageMark(list_, mark_);
  EXPECT_EQ(FindDamageMark(list_), std::nullopt);
}

TEST_F(MarkOnAttributes, ARecordOfAFileGoneSinceIsNoMarkOfTheFileWithItsNumbers) {
  // A new file with the old one's device and inode numbers has no attribute.
  ASSERT_EQ(::fremovexattr(list_.fd(), AttributeName()), 0);
  EXPECT_EQ(FindDamageMark(list_), std::nullopt);
  // And the stale record is gone for good.
  ASSERT_EQ(::fsetxattr(list_.fd(), AttributeName(), mark_.id.data(), mark_.id.size(), 0), 0);
  EXPECT_EQ(FindDamageMark(list_)->keptPath, "");
  ClearDamageMark(list_, mark_);
}

TEST(DamageMark, WithoutARecordThereIsNoMark) {
  ScratchDir dir;
  dir.Write("list.na", "x\r\n");
  dir.Write("not-a-directory", "");
  File list(::openat(dir.fd(), "list.na", O_RDWR | O_CLOEXEC));
  UseRecordDirectory(dir.Path("not-a-directory/records"));
  DamageMark mark;
  EXPECT_NE(SetDamageMark(list, "/kept", mark), std::error_code());
  EXPECT_EQ(AttributeOf(dir.Path("list.na")), "");
  // A directory that others may change is no private one either.
  ASSERT_EQ(::mkdirat(dir.fd(), "shared", 0777), 0);
  ASSERT_EQ(::fchmodat(dir.fd(), "shared", 0777, 0), 0);
  UseRecordDirectory(dir.Path("shared"));
  EXPECT_NE(SetDamageMark(list, "/kept", mark), std::error_code());
  UseRecordDirectory(testing::PrivateRecordDirectory());
  EXPECT_EQ(FindDamageMark(list), std::nullopt);
}

/// A list with a second name, so that it is copied over in place, in a
/// directory of its own; runs on it from other directories.
class DamagedList : public ::testing::Test {
 protected:
  void SetUp() override {
    lists_.Write("list.na", "b 1\r\na 2\r\nb 3\r\n");
    ASSERT_EQ(::linkat(lists_.fd(), "list.na", lists_.fd(), "other.na", 0), 0);
  }

  std::string ListPath() const { return lists_.Path("list.na"); }

  ScratchDir lists_;
};

TEST_F(DamagedList, NamesTheKeptCopyByItsFullPathWhereverTheNextRunStarts) {
  // The failing run works in a directory that stays.
  static ino_t listInode;
  struct stat info {};
  ASSERT_EQ(::fstatat(lists_.fd(), "list.na", &info, 0), 0);
  listInode = info.st_ino;
  ScriptedRun first(kOs2Variant);
  {
    SystemCallOverride restore;
    sys.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
      struct stat written {};
      if (RealSystemCalls().fstat(fd, &written) == 0 && written.st_ino == listInode) {
        errno = ENOSPC;
        return ssize_t{-1};
      }
      return RealSystemCalls().pwrite(fd, data, size, offset);
    };
    ASSERT_EQ(first.Start({ListPath()}), 9);
  }
  const std::string kept = first.dir().Path(KeptCopyName("list.na", ::getpid(), 0));
  const std::string refusal = "Error! Konnte \"" + ListPath() +
                              "\" nicht oeffnen.. Eine vollstaendige Kopie liegt noch in " + kept +
                              "; die Liste ist vielleicht beschaedigt.\n";
  // From another directory, and from the list's own.
  for (const std::string& parent : {std::string(), lists_.path()}) {
    ScriptedRun later(kOs2Variant, nullptr, parent);
    EXPECT_EQ(later.Start({ListPath()}), 255);
    EXPECT_EQ(later.err(), refusal);
  }
  EXPECT_EQ(first.dir().Read(KeptCopyName("list.na", ::getpid(), 0)), "A 2\r\nB 3\r\n");

  // A copy there that others could have swapped is not trusted; the list
  // stays refused.
  ASSERT_EQ(::fchmod(first.dir().fd(), 0777), 0);
  ScriptedRun untrusted(kOs2Variant);
  EXPECT_EQ(untrusted.Start({ListPath()}), 255);
  EXPECT_EQ(untrusted.err(), "Error! Konnte \"" + ListPath() +
                                 "\" nicht oeffnen.. Ein Kopieren in die Liste wurde nicht "
                                 "beendet, und die Kopie " +
                                 kept +
                                 " ist nicht vertrauenswuerdig; die Liste ist vielleicht "
                                 "beschaedigt.\n");
  ASSERT_EQ(::fchmod(first.dir().fd(), 0700), 0);

  // The list as the failed copy left it: cut to the new length, part old.
  EXPECT_EQ(lists_.Read("list.na"), "b 1\r\na 2\r\n");
  // Copied back and removed: the next run clears the mark and cleans the list.
  {
    // As `cat kept > list.na` does it: in place.
    const std::string whole = first.dir().Read(KeptCopyName("list.na", ::getpid(), 0));
    const int fd = ::openat(lists_.fd(), "list.na", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    ::close(fd);
  }
  ASSERT_EQ(::unlink(kept.c_str()), 0);
  ScriptedRun recovered(kOs2Variant);
  EXPECT_EQ(recovered.Start({ListPath()}), 0) << recovered.err();
  EXPECT_EQ(lists_.Read("other.na"), "A 2\r\nB 3\r\n");
  EXPECT_EQ(AttributeOf(ListPath()), "");
}

TEST_F(DamagedList, ACopyThatCannotBeMarkedDoesNotBegin) {
  ScratchDir records;
  records.Write("file", "");
  UseRecordDirectory(records.Path("file/records"));
  ScriptedRun run(kDosVariant);
  const int code = run.Start({ListPath()});
  UseRecordDirectory(testing::PrivateRecordDirectory());
  EXPECT_NE(code, 0);
  EXPECT_NE(code, 9);
  EXPECT_TRUE(run.out().starts_with("Runtime error ")) << run.out();
  // Said why, and where the mark could not go.
  EXPECT_EQ(run.err(), "Error! Ohne Vermerk in " + records.Path("file/records") +
                           " wird die Liste nicht ueberschrieben; sie bleibt, wie sie war..\n");
  EXPECT_EQ(lists_.Read("list.na"), "b 1\r\na 2\r\nb 3\r\n");
  // No kept copy: the list is whole.
  for (const std::string& name : run.dir().Names()) EXPECT_FALSE(name.ends_with(".neu")) << name;
}

}  // namespace
}  // namespace vukro
