/*
 * Reads in-memory files through LineReader and compares the lines with expected ones. ReadAll asks
 * AtEnd before each ReadLine, and that order matters because AtEnd is what tells an empty last
 * line from no line at all. The tables cover line ends, the cut at 255 characters and Ctrl-Z,
 * which either ends the data or is an ordinary character, depending on the reader's second
 * argument.
 */
#include "list/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io_error.h"
#include "support/io_error_number.h"
#include "support/list_files.h"

namespace vukro {
namespace {

using testing::ErrorNumberOf;
using testing::MemoryFile;

// Reads every line of `bytes` as the index pass does: test for the end,
// then read a line.
std::vector<std::string> ReadAll(const std::string& bytes, bool ctrlZEndsData) {
  File file = MemoryFile(bytes);
  LineReader reader(file, ctrlZEndsData);
  std::vector<std::string> lines;
  ShortString line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line.str());
    // Each line uses up at least one byte, so a correct reader stays within this bound; a stuck
    // one fails the comparison instead of hanging the test.
    if (lines.size() > bytes.size() + 1) break;  // a reader that never ends
  }
  return lines;
}

using Lines = std::vector<std::string>;

struct ReadCase {
  const char* what;
  std::string bytes;
  Lines lines;
};

TEST(LineReaderTest, LineEndsTable) {
  // Three different letters show which part of a long line is kept: 100 a, 100 b and the first 55
  // c, while the other 45 c are skipped up to the line end.
  const std::string long300 = std::string(100, 'a') + std::string(100, 'b') + std::string(100, 'c');
  const std::string first255 = long300.substr(0, 255);
  const ReadCase cases[] = {
      {"CR LF", "A\r\nB", {"A", "B"}},
      {"lone CR", "A\rB", {"A", "B"}},
      {"lone LF ends a line", "A\nB\r\n", {"A", "B"}},
      {"LF only file", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
      {"CR CR is two line ends", "A\r\rB", {"A", "", "B"}},
      {"LF LF is two line ends", "A\n\nB", {"A", "", "B"}},
      {"CR LF LF", "A\r\n\nB", {"A", "", "B"}},
      {"empty lines", "\r\n\r\nX\r\n", {"", "", "X"}},
      {"no end on the last line", "A\r\nlast", {"A", "last"}},
      {"a final line end adds no line", "A\r\n", {"A"}},
      {"zero bytes", "", {}},
      {"only a line end", "\r\n", {""}},
      {"tab and NUL kept", std::string("a\tb\0c\r\n", 7), {std::string("a\tb\0c", 5)}},
      {"300 characters", long300 + "\r\nsecond\r\n", {first255, "second"}},
      {"300 characters, LF", long300 + "\nsecond", {first255, "second"}},
      {"255 characters exactly", first255 + "\r\nx", {first255, "x"}},
      {"256 characters", first255 + "Z\rx", {first255, "x"}},
      {"long last line without end", long300, {first255}},
      {"bytes from 0x80 up", "\xDB\r\n\xFF\xE1 x\r\n", {"\xDB", "\xFF\xE1 x"}},
  };
  for (const ReadCase& c : cases) {
    // None of these inputs contains 0x1A, so both settings must give the same lines.
    for (bool ctrlZ : {false, true}) {
      EXPECT_EQ(ReadAll(c.bytes, ctrlZ), c.lines) << c.what << (ctrlZ ? " (Ctrl-Z ends data)" : "");
    }
  }
}

TEST(LineReaderTest, CtrlZPerVariant) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines dos;
    Lines os2;
  };
  // The literals are split after \x1A because a hex escape would otherwise take in following
  // letters such as C and D. In the long-line case the 0x1A lies among the skipped characters and
  // still ends the data when Ctrl-Z counts.
  const Case cases[] = {
      {"after the last line end", "A\r\nB\r\n\x1A", {"A", "B"}, {"A", "B", "\x1A"}},
      {"inside a line",
       "AB\x1A"
       "CD\r\nE\r\n",
       {"AB"},
       {"AB\x1A"
        "CD",
        "E"}},
      {"first byte",
       "\x1A"
       "A\r\n",
       {},
       {"\x1A"
        "A"}},
      {"in the skipped rest of a long line",
       std::string(260, 'x') + "\x1A\r\nnext",
       {std::string(255, 'x')},
       {std::string(255, 'x'), "next"}},
      {"after a CR, before its LF", "A\r\x1A\nB", {"A"}, {"A", "\x1A", "B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, true), c.dos) << c.what;
    EXPECT_EQ(ReadAll(c.bytes, false), c.os2) << c.what;
  }
}

TEST(LineReaderTest, EmptyFileIsAtEndBeforeTheFirstRead) {
  File file = MemoryFile();
  LineReader reader(file, false);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReaderTest, LinesCrossingTheBufferAreWhole) {
  // Lines of varied lengths and ends across several buffer refills.
  std::string bytes;
  Lines expected;
  const char* ends[] = {"\r\n", "\r", "\n"};
  for (int i = 0; i < 20000; ++i) {
    // Length and ending go together, as 300 is a multiple of 3: a line ended by LF has at least 2
    // characters. An empty one after a lone CR would join with it into a single CR LF and lose a
    // line. The whole input is about 3 million bytes.
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    bytes += line + ends[i % 3];
    expected.push_back(line.substr(0, 255));
  }
  EXPECT_EQ(ReadAll(bytes, true), expected);
}

TEST(LineReaderTest, ReadingAClosedFileFails) {
  File closed;
  LineReader reader(closed, false);
  // The constructor accepts a closed file; the error comes from AtEnd, which must not report it as
  // an empty file.
  EXPECT_EQ(ErrorNumberOf([&] { reader.AtEnd(); }), kFileNotOpen);
}

}  // namespace
}  // namespace vukro
