/*
 * Checks a file of fixed 256-byte records, using in-memory files whose raw bytes can be compared
 * after a flush. Lines go in through AppendLine or as ready slots through Append, wait in a buffer
 * until Flush, and come back by record number through ReadRecords. The failing cases compare the
 * error number that is thrown.
 */
#include "list/record_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/io_error_number.h"
#include "support/list_files.h"

namespace vukro {
namespace {

using testing::ErrorNumberOf;
using testing::FileBytes;
using testing::MemoryFile;

TEST(RecordFileTest, AppendedRecordsAreCountedAndReadBeforeAndAfterFlush) {
  RecordFile file(MemoryFile());
  EXPECT_EQ(file.RecordCount(), 0u);
  for (int i = 0; i < 600; ++i) file.AppendLine("line " + std::to_string(i));
  EXPECT_EQ(file.RecordCount(), 600u);
  LineSlot slot;
  file.ReadRecords(599, 1, slot.bytes.data());  // reads see appends still in the buffer
  EXPECT_EQ(slot.line(), "line 599");
  file.Flush();
  EXPECT_EQ(FileBytes(file.file()).size(), 600u * 256);
  file.ReadRecords(0, 1, slot.bytes.data());
  EXPECT_EQ(slot.line(), "line 0");
}

// A record is a length byte, the text and zero filler. The length has to fit one byte, so the
// 300-character line is cut to 255 and fills its record exactly.
TEST(RecordFileTest, RecordKLivesAtByte256K) {
  RecordFile file(MemoryFile());
  file.AppendLine("first");
  file.AppendLine(std::string(300, 's'));
  const LineSlot third = LineSlot::FromLine("third");
  file.Append(third.bytes.data());
  file.AppendLine(std::string_view());
  file.Flush();
  const std::string bytes = FileBytes(file.file());
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x05") + "first");
  EXPECT_EQ(bytes.substr(6, 250), std::string(250, '\0'));            // zero filler
  EXPECT_EQ(bytes.substr(256, 256), "\xFF" + std::string(255, 's'));  // cut to 255
  EXPECT_EQ(bytes.substr(512, 6), std::string("\x05") + "third");
  EXPECT_EQ(bytes.substr(518, 250), std::string(250, '\0'));
  EXPECT_EQ(bytes.substr(768), std::string(256, '\0'));  // the empty line
}

TEST(RecordFileTest, ReadRecordsReadsARunAtOnce) {
  RecordFile file(MemoryFile());
  const std::string letters = "abcdefghij";
  for (char letter : letters) file.AppendLine(std::string(1, letter));
  std::vector<std::uint8_t> run(4 * 256);
  // Records 3 to 6 are bytes 768 to 1791 of the file and hold "d" to "g".
  file.ReadRecords(3, 4, run.data());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(SlotLine(run.data() + i * 256), letters.substr(3 + i, 1));
  }
}

TEST(RecordFileTest, RecreateEmptiesTheFileAndDropsPendingAppends) {
  RecordFile file(MemoryFile(std::string(1024, 'x')));
  file.AppendLine("pending");
  file.Recreate();
  EXPECT_EQ(file.RecordCount(), 0u);
  // Flushing after Recreate shows that the pending line was dropped and not merely left uncounted.
  file.Flush();
  EXPECT_EQ(FileBytes(file.file()), "");
}

TEST(RecordFileTest, APartialRecordIsAShortRead) {
  RecordFile file(MemoryFile(std::string(300, 'x')));
  // 300 bytes are one whole record and 44 bytes of a second, and the count rounds up. Reading
  // record 1 therefore runs short, as does record 5, which would start at byte 1280, past the end.
  EXPECT_EQ(file.RecordCount(), 2u);
  LineSlot slot;
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecords(1, 1, slot.bytes.data()); }), kShortRead);
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecords(5, 1, slot.bytes.data()); }), kShortRead);
}

TEST(RecordFileTest, AClosedFileFails) {
  // Default-constructed, so there is no file behind it; even counting the records must throw.
  RecordFile file;
  LineSlot slot;
  EXPECT_EQ(ErrorNumberOf([&] { file.ReadRecords(0, 1, slot.bytes.data()); }), kFileNotOpen);
  EXPECT_EQ(ErrorNumberOf([&] { file.RecordCount(); }), kFileNotOpen);
}

}  // namespace
}  // namespace vukro
