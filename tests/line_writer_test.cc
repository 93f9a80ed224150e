/*
 * Sends lines through LineWriter and checks the bytes that reach the file, or the error when they
 * cannot. Each test calls Flush before it looks at the file, and the failing cases expect the
 * error from Flush, not from WriteLine.
 */
#include "list/line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/io_error.h"
#include "support/io_error_number.h"
#include "support/list_files.h"

namespace vukro {
namespace {

using testing::ErrorNumberOf;
using testing::FileBytes;
using testing::MemoryFile;
using testing::ReadOnlyDescriptor;
using namespace std::string_view_literals;

TEST(LineWriterTest, WritesBytesAsTheyAreThenCrLf) {
  File file = MemoryFile();
  {
    LineWriter writer(file);
    writer.WriteLine("plain");
    writer.WriteLine("");
    writer.WriteLine("lf\ninside");
    writer.WriteLine("ctrl\x1Az");
    // The length of 6 keeps the NUL and the two bytes after it; without it the string would end at
    // "nul".
    writer.WriteLine(std::string("nul\0\xDB\xFF", 6));
    writer.Flush();
  }
  EXPECT_EQ(FileBytes(file), "plain\r\n\r\nlf\ninside\r\nctrl\x1Az\r\nnul\0\xDB\xFF\r\n"sv);
}

TEST(LineWriterTest, LargeOutputArrivesWholeAndInOrder) {
  File file = MemoryFile();
  std::string expected;
  {
    LineWriter writer(file);
    for (int i = 0; i < 10000; ++i) {
      const std::string line = "line " + std::to_string(i);
      writer.WriteLine(line);
      expected += line + "\r\n";
    }
    writer.Flush();
  }
  EXPECT_EQ(FileBytes(file), expected);
}

TEST(LineWriterTest, AFullDiskIsAnIncompleteWrite) {
  // Linux's /dev/full opens normally but refuses each write for lack of space.
  File full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.is_open());
  LineWriter writer(full);
  writer.WriteLine("x");
  EXPECT_EQ(ErrorNumberOf([&] { writer.Flush(); }), kIncompleteWrite);
}

TEST(LineWriterTest, AReadOnlyFileFailsToWrite) {
  File file = MemoryFile("old");
  // The second descriptor cannot write, while the first still reads the content to show that it is
  // unchanged.
  File readOnly = ReadOnlyDescriptor(file);
  LineWriter writer(readOnly);
  writer.WriteLine("x");
  EXPECT_THROW(writer.Flush(), IoError);
  EXPECT_EQ(FileBytes(file), "old");
}

}  // namespace
}  // namespace vukro
