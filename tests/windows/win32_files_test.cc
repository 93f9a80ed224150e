// The Windows platform files, on real files under wine or Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/list_place.h"
#include "platform/posix_file.h"
#include "support/io_error_number.h"

namespace vukro {
namespace {

namespace fs = std::filesystem;
using testing::ErrorNumberOf;

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vukro-win-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  /// The UTF-8 path of `name` in the test's directory.
  std::string Path(const std::string& name) const {
    const std::u8string path = (dir_ / Wide(name)).u8string();
    return std::string(path.begin(), path.end());
  }
  static fs::path Wide(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
  }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream out(dir_ / Wide(name), std::ios::binary);
    out << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / Wide(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  std::size_t Count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  fs::path dir_;
};

TEST_F(Win32FilesTest, ScratchFileReadsAndWritesRecordsAtPositions) {
  PosixFile file = OpenScratchFile(AT_FDCWD, Path("vukro.$$$").c_str(), true).file;
  ASSERT_TRUE(file.is_open());
  const std::string first(256, 'a');
  const std::string second(256, 'b');
  file.WriteAt(second.data(), second.size(), 256);
  file.WriteAt(first.data(), first.size(), 0);
  EXPECT_EQ(file.Size(), 512);
  std::string back(256, '\0');
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 256), 256u);
  EXPECT_EQ(back, second);
  // Reading past the end gives what is there, not an error.
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 384), 128u);
  EXPECT_EQ(file.ReadAt(back.data(), back.size(), 4096), 0u);
  file.Truncate();
  EXPECT_EQ(file.Size(), 0);
  file.Close();
  EXPECT_EQ(ErrorNumberOf([&] { file.Close(); }), kFileNotOpen);
}

TEST_F(Win32FilesTest, LockedScratchFileKeepsOthersOutButCanBeDeleted) {
  const std::string name = Path("vukro.$$$");
  PosixFile held = OpenScratchFile(AT_FDCWD, name.c_str(), true).file;
  ASSERT_TRUE(held.is_open());
  const ScratchOpening second = OpenScratchFile(AT_FDCWD, name.c_str(), true);
  EXPECT_FALSE(second.file.is_open());
  // Another run holds it: the error screen says the directory is busy.
  EXPECT_EQ(second.error, EWOULDBLOCK);
  const ScratchOpening unlocked = OpenScratchFile(AT_FDCWD, name.c_str(), false);
  EXPECT_FALSE(unlocked.file.is_open());
  EXPECT_EQ(unlocked.error, EIO);  // a sharing violation: error 31 in a report
  ListPlace place;
  EXPECT_FALSE(OpenList(AT_FDCWD, name, place).is_open());
  // The clean-up deletes the name while the file is still open.
  EXPECT_EQ(unlinkat(AT_FDCWD, name.c_str(), 0), 0);
  held.CloseQuietly();
  EXPECT_FALSE(fs::exists(dir_ / "vukro.$$$"));
  EXPECT_EQ(unlinkat(AT_FDCWD, name.c_str(), 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Win32FilesTest, ScratchFileThatIsALinkIsRefused) {
  Write("elsewhere.txt", "keep me");
  // Wine says yes to making a link and makes none.
  if (!CreateSymbolicLinkW((dir_ / "vukro.$$2").c_str(), (dir_ / "elsewhere.txt").c_str(), 0) ||
      GetFileAttributesW((dir_ / "vukro.$$2").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  EXPECT_FALSE(OpenScratchFile(AT_FDCWD, Path("vukro.$$2").c_str(), false).file.is_open());
  EXPECT_EQ(Read("elsewhere.txt"), "keep me");
}

TEST_F(Win32FilesTest, OnlyPlainFilesOpenAsTheList) {
  Write("list.txt", "a b\r\n");
  fs::create_directory(dir_ / "folder");
  ListPlace place;
  EXPECT_TRUE(OpenList(AT_FDCWD, Path("list.txt"), place).is_open());
  EXPECT_EQ(place.name, "list.txt");
  EXPECT_EQ(place.asRead.size, 5);
  EXPECT_TRUE(StillAsRead(place));
  for (const std::string& name : {Path("missing.txt"), Path("folder"), std::string("NUL")}) {
    ListPlace other;
    EXPECT_FALSE(OpenList(AT_FDCWD, name, other).is_open()) << name;
  }
}

TEST_F(Win32FilesTest, NamesKeepTheirUnicodeForm) {
  const std::string name = "Liste \xc3\xa4\xe2\x82\xac.txt";  // "Liste ä€.txt"
  Write(name, "x y\r\n");
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path(name), place);
  ASSERT_TRUE(list.is_open());
  EXPECT_EQ(place.name, name);
  char buffer[8] = {};
  EXPECT_EQ(list.ReadSome(buffer, sizeof buffer), 5u);
}

TEST_F(Win32FilesTest, FileIdentityFollowsTheFileNotTheName) {
  Write("list.txt", "a b\r\n");
  Write("other.txt", "a b\r\n");
  ASSERT_TRUE(CreateHardLinkW((dir_ / "alias.txt").c_str(), (dir_ / "list.txt").c_str(), nullptr));
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  ListPlace aliasPlace;
  PosixFile alias = OpenList(AT_FDCWD, Path("alias.txt"), aliasPlace);
  ListPlace otherPlace;
  PosixFile other = OpenList(AT_FDCWD, Path("other.txt"), otherPlace);
  ASSERT_TRUE(IdOf(list).has_value());
  EXPECT_EQ(IdOf(list), IdOf(alias));
  EXPECT_NE(IdOf(list), IdOf(other));
  EXPECT_EQ(place.asRead.id, *IdOf(list));
}

TEST_F(Win32FilesTest, AChangedListIsNoLongerAsRead) {
  Write("list.txt", "a b\r\n");
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  ASSERT_TRUE(list.is_open());
  list.CloseQuietly();
  Write("list.txt", "a b\r\nc d\r\n");
  EXPECT_FALSE(StillAsRead(place));
}

TEST_F(Win32FilesTest, LogCanBeEmptiedButNotOpenedOverTheHeldList) {
  Write("dupes.log", "old content");
  PosixFile log = OpenForWriting(AT_FDCWD, Path("dupes.log"));
  ASSERT_TRUE(log.is_open());
  EXPECT_TRUE(EmptyIfRegular(log));
  log.WriteAll("FOO\r\n", 5);
  log.Sync();
  log.Close();
  EXPECT_EQ(Read("dupes.log"), "FOO\r\n");

  Write("list.txt", "a b\r\n");
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  ASSERT_TRUE(list.is_open());
  EXPECT_FALSE(OpenForWriting(AT_FDCWD, Path("list.txt")).is_open());
  EXPECT_EQ(Read("list.txt"), "a b\r\n");
}

TEST_F(Win32FilesTest, ReplacementTakesThePlaceOfTheListWithItsAttributes) {
  Write("list.txt", "old\r\n");
  Write(".list.txt.vukro-1-0", "left by a run that died");
  ASSERT_TRUE(SetFileAttributesW((dir_ / "list.txt").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  ASSERT_TRUE(list.is_open());
  {
    FileReplacement replacement(place, AT_FDCWD);
    EXPECT_EQ(Count(), 2u);  // the leftover went, the new file came
    replacement.file().WriteAll("new\r\n", 5);
    EXPECT_EQ(Read("list.txt"), "old\r\n");  // untouched until the commit
    list.CloseQuietly();
    EXPECT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(Read("list.txt"), "new\r\n");
  EXPECT_EQ(Count(), 1u);
  const DWORD attributes = GetFileAttributesW((dir_ / "list.txt").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32FilesTest, ReplacementLeavesAListThatChangedMeanwhile) {
  Write("list.txt", "old\r\n");
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  list.CloseQuietly();
  {
    FileReplacement replacement(place, AT_FDCWD);
    replacement.file().WriteAll("new\r\n", 5);
    Write("list.txt", "someone else's\r\n");
    EXPECT_FALSE(replacement.Commit());
  }
  EXPECT_EQ(Read("list.txt"), "someone else's\r\n");
  EXPECT_EQ(Count(), 1u);
}

TEST_F(Win32FilesTest, UncommittedReplacementLeavesTheListAndNoTrace) {
  Write("list.txt", "old\r\n");
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  {
    FileReplacement replacement(place, AT_FDCWD);
    replacement.file().WriteAll("half", 4);
  }
  EXPECT_EQ(Read("list.txt"), "old\r\n");
  EXPECT_EQ(Count(), 1u);
}

TEST_F(Win32FilesTest, FailuresCarryTheReportNumbers) {
  Write("list.txt", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW((dir_ / "list.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ListPlace place;
  PosixFile list = OpenList(AT_FDCWD, Path("list.txt"), place);
  ASSERT_TRUE(list.is_open());
  EXPECT_EQ(ErrorNumberOf([&] { FileReplacement replacement(place, AT_FDCWD); }), kAccessDenied);
  EXPECT_EQ(Read("list.txt"), "old\r\n");
  EXPECT_EQ(Count(), 1u);
  PosixFile closed;
  char byte = 0;
  EXPECT_EQ(ErrorNumberOf([&] { closed.ReadSome(&byte, 1); }), kFileNotOpen);
}

}  // namespace
}  // namespace vukro
