#include "list/record_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/list_files.h"

namespace vukro {
namespace {

using testing::OpenReadWrite;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

int ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error.number();
  }
  return 0;
}

TEST(RecordFileTest, AppendedRecordsAreCountedAndReadBeforeAndAfterFlush) {
  ScratchDir dir;
  RecordFile file(OpenReadWrite(dir.Path("r")));
  EXPECT_EQ(file.RecordCount(), 0u);
  for (int i = 0; i < 600; ++i) file.Append(LineSlot::FromLine("line " + std::to_string(i)));
  EXPECT_EQ(file.RecordCount(), 600u);
  LineSlot slot;
  file.ReadRecord(599, slot);  // reads see appends still in the buffer
  EXPECT_EQ(slot.line(), "line 599");
  file.Flush();
  EXPECT_EQ(ReadFileBytes(dir.Path("r")).size(), 600u * 256);
  file.ReadRecord(0, slot);
  EXPECT_EQ(slot.line(), "line 0");
}

TEST(RecordFileTest, RecordKLivesAtByte256K) {
  ScratchDir dir;
  RecordFile file(OpenReadWrite(dir.Path("r")));
  file.Append(LineSlot::FromLine("first"));
  file.Append(LineSlot::FromLine("second"));
  file.Append(LineSlot::FromLine("third"));
  file.WriteRecord(1, LineSlot::Spent());
  file.Flush();
  const std::string bytes = ReadFileBytes(dir.Path("r"));
  ASSERT_EQ(bytes.size(), 768u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x05") + "first");
  EXPECT_EQ(bytes.substr(256, 2), "\x01\xDB");
  EXPECT_EQ(static_cast<unsigned char>(bytes[511]), 0xDB);  // the spent note
  EXPECT_EQ(bytes.substr(512, 6), std::string("\x05") + "third");
  EXPECT_EQ(bytes.substr(518, 250), std::string(250, '\0'));  // zero filler
}

TEST(RecordFileTest, ReadRecordsReadsARunAtOnce) {
  ScratchDir dir;
  RecordFile file(OpenReadWrite(dir.Path("r")));
  for (int i = 0; i < 10; ++i)
    file.Append(LineSlot::FromLine(std::string(1, static_cast<char>('a' + i))));
  std::vector<std::uint8_t> run(4 * 256);
  file.ReadRecords(3, 4, run.data());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(SlotLine(run.data() + i * 256), std::string(1, static_cast<char>('d' + i)));
}

TEST(RecordFileTest, RecreateEmptiesTheFileAndDropsPendingAppends) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("r"), std::string(1024, 'x'));
  RecordFile file(OpenReadWrite(dir.Path("r")));
  file.Append(LineSlot::FromLine("pending"));
  file.Recreate();
  EXPECT_EQ(file.RecordCount(), 0u);
  file.Flush();
  EXPECT_EQ(ReadFileBytes(dir.Path("r")), "");
}

TEST(RecordFileTest, APartialRecordIsAShortRead) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("r"), std::string(300, 'x'));
  RecordFile file(OpenReadWrite(dir.Path("r")));
  EXPECT_EQ(file.RecordCount(), 2u);
  LineSlot slot;
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecord(1, slot); }), kShortRead);
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecord(5, slot); }), kShortRead);
}

TEST(RecordFileTest, AClosedFileFails) {
  RecordFile file;
  LineSlot slot;
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecord(0, slot); }), kFileNotOpen);
  EXPECT_EQ(ErrorNumberOf([&] { file.RecordCount(); }), kFileNotOpen);
}

}  // namespace
}  // namespace vukro
