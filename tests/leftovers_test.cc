// What a run finds and leaves beside a list, on either system: the leftovers
// of dead runs on this list are removed by the next run on it, and a
// scratch file is removed only while its name still leads to it. What only
// one system can make (a symbolic link or a FIFO where wine makes none, a
// name another program holds open) is marked as that system's.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/new_file_names.h"
#include "support/held_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vukro {
namespace {

namespace fs = std::filesystem;

/// A directory of the test's own, held open as the run holds its
/// directories, with the files the cases plant.
class LeftBehind : public ::testing::Test {
 protected:
  testing::HeldDirectory held_{std::string("leftovers-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = held_.path();

  int fd() const { return held_.fd(); }
  void Write(const std::string& name, const std::string& content) const {
    held_.Write(name, content);
  }
  std::string Read(const std::string& name) const { return held_.Read(name); }
  std::set<std::string> Names() const { return held_.Names(); }
};

/// Holds `path` as a living run holds its new file: locked (POSIX), or open
/// and shared with nobody (Windows).
class HeldByARun {
 public:
  explicit HeldByARun(const fs::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#else
    fd_ = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
#endif
  }
  ~HeldByARun() {
#ifdef _WIN32
    CloseHandle(handle_);
#else
    ::close(fd_);
#endif
  }
  HeldByARun(const HeldByARun&) = delete;
  HeldByARun& operator=(const HeldByARun&) = delete;

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

TEST_F(LeftBehind, OnlyTheUnheldPlainFilesOfThisListAreRemoved) {
  const std::string prefix = NewFilePrefix("list.na");
  Write(prefix + "17", "dead run");
  Write(prefix + "18", "living run");
  Write(NewFilePrefix("other.na") + "19", "another list");
  Write("list.na", "x");
  Write("linked", "a file with a second name");
  fs::create_hard_link(dir_ / "linked", dir_ / (prefix + "22"));
  fs::create_directory(dir_ / (prefix + "20"));
  std::set<std::string> stay = {prefix + "18", prefix + "20",
                                prefix + "22", NewFilePrefix("other.na") + "19",
                                "linked",      "list.na"};
#ifndef _WIN32
  ASSERT_EQ(::symlinkat("list.na", fd(), (prefix + "21").c_str()), 0);
  ASSERT_EQ(::mkfifoat(fd(), (prefix + "23").c_str(), 0600), 0);
  stay.insert({prefix + "21", prefix + "23"});
#endif
  HeldByARun living(dir_ / (prefix + "18"));

  RemoveLeftovers(fd(), "list.na");
  EXPECT_EQ(Names(), stay);
  EXPECT_EQ(Read("list.na"), "x");
}

TEST_F(LeftBehind, AScratchFileIsRemovedOnlyWhileItsNameLeadsToIt) {
  File mine = OpenScratchFile(fd(), "vukro.$$2", /*lock=*/false).file;
  ASSERT_TRUE(mine.is_open());
  mine.WriteAll("mine", 4);
  // Gone from its name already (moved away by somebody): counts as removed.
  fs::rename(dir_ / "vukro.$$2", dir_ / "moved");
  EXPECT_EQ(RemoveIfStillLeadsTo(fd(), "vukro.$$2", mine), std::error_code());
  EXPECT_EQ(Read("moved"), "mine");
  // Another file under the name now: it stays, and is no failure of this
  // run's.
  Write("vukro.$$2", "somebody else's");
#ifdef _WIN32
  {
    // Even while its program holds it.
    const HANDLE theirs =
        CreateFileW((dir_ / "vukro.$$2").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(RemoveIfStillLeadsTo(fd(), "vukro.$$2", mine), std::error_code());
    CloseHandle(theirs);
  }
#endif
  EXPECT_EQ(RemoveIfStillLeadsTo(fd(), "vukro.$$2", mine), std::error_code());
  EXPECT_EQ(Read("vukro.$$2"), "somebody else's");
  // Our own goes.
  ScratchOpening own = OpenScratchFile(fd(), "vukro.$$3", /*lock=*/false);
  EXPECT_EQ(RemoveIfStillLeadsTo(fd(), "vukro.$$3", own.file), std::error_code());
  own.file.CloseQuietly();  // Windows removes it once it is closed
  EXPECT_FALSE(fs::exists(dir_ / "vukro.$$3"));
}

}  // namespace
}  // namespace vukro
