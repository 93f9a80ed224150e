#include "list/index_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/list_files.h"
#include "support/list_pipeline.h"

namespace vukro {
namespace {

using testing::OpenReadOnly;
using testing::OpenReadWrite;
using testing::ReadFileBytes;
using testing::Records;
using testing::ScratchDir;
using testing::TestScreen;
using testing::WriteFileBytes;

struct IndexRun {
  std::vector<LineSlot> records;
  std::string fileBytes;
  std::uint8_t barLetter = 0;
  std::string bar;
  std::string status;
};

IndexRun Index(const std::string& listBytes, bool ctrlZEndsData = false) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("list"), listBytes);
  // An index left from before must not survive the pass.
  WriteFileBytes(dir.Path("index"), std::string(512, 'o'));
  PosixFile list = OpenReadOnly(dir.Path("list"));
  RecordFile index(OpenReadWrite(dir.Path("index")));
  TestScreen screen;
  LineReader reader(list, ctrlZEndsData);
  BuildIndex(reader, index, screen.progress);
  IndexRun run;
  run.records = Records(index);
  run.fileBytes = ReadFileBytes(dir.Path("index"));
  run.barLetter = screen.progress.barLetter;
  run.bar = screen.Bar();
  run.status = screen.Status();
  return run;
}

std::vector<std::string> LinesOf(const std::vector<LineSlot>& records) {
  std::vector<std::string> lines;
  for (const LineSlot& slot : records) lines.emplace_back(slot.line());
  return lines;
}

TEST(BuildIndexTest, RecordsTable) {
  const std::string long300 = std::string(150, 'L') + std::string(150, 'M');
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only empty lines", "\r\n\r\n\n\r", {}},
      {"spaces only is a line", "   \r\n", {"   "}},
      {"empty line skipped", "A\r\n\r\nB\r\n", {"A", "B"}},
      {"kept as read", "zulu x\r\nalpha y\r\nBravo z", {"zulu x", "alpha y", "Bravo z"}},
      {"LF ends", "a 1\nb 2\n", {"a 1", "b 2"}},
      {"300 characters", long300 + "\r\nnext", {long300.substr(0, 255), "next"}},
  };
  for (const Case& c : cases) {
    const IndexRun run = Index(c.list);
    EXPECT_EQ(LinesOf(run.records), c.records) << c.what;
    ASSERT_EQ(run.fileBytes.size(), 256 * c.records.size()) << c.what;
    for (std::size_t k = 0; k < c.records.size(); ++k) {
      EXPECT_EQ(run.records[k].bytes, LineSlot::FromLine(c.records[k]).bytes) << c.what;
    }
  }
}

TEST(BuildIndexTest, CtrlZEndsTheDataOnlyWhereTheVariantSaysSo) {
  EXPECT_EQ(LinesOf(Index("A\r\nB\x1A"
                          "C\r\n",
                          true)
                        .records),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(LinesOf(Index("A\r\nB\x1A"
                          "C\r\n",
                          false)
                        .records),
            (std::vector<std::string>{"A",
                                      "B\x1A"
                                      "C"}));
}

TEST(BuildIndexTest, ShowsItsStatus) {
  const IndexRun run = Index("x\r\n");
  EXPECT_NE(run.status.find("Schreibe Indexfile"), std::string::npos) << run.status;
}

TEST(BuildIndexTest, BarTable) {
  // The bar starts blank (byte 0 per letter) because no reset precedes it.
  const std::string untouched = TestScreen().Bar();
  const std::string blank(1, '\0');
  struct Case {
    const char* what;
    std::string list;
    std::uint8_t barLetter;
    std::string bar;
  };
  const Case cases[] = {
      {"nothing read", "", 1, untouched},
      {"only empty lines", "\r\n\r\n", 1, untouched},
      {"zulu first", "zulu x\r\nalpha y\r\nBravo z\r\n", 'Z', std::string(25, '\0') + "Z"},
      {"A then D", "A\r\nD\r\nb\r\n", 'D', std::string("A\0\0D", 4) + untouched.substr(4)},
      {"underscore blocks the bar", "_x\r\nB\r\n", '_', untouched},
      {"high byte blocks the bar", "\x84x\r\nB\r\n", 0x84, untouched},
      {"bracket writes all cells", "[x\r\nB\r\n", '[', std::string(26, '\0')},
      {"digit first, letter later", "1 x\r\nC y\r\n", 'C',
       std::string(2, '\0') + "C" + untouched.substr(3)},
      {"space first", " x\r\nB y\r\n", 'B', blank + "B" + untouched.substr(2)},
  };
  for (const Case& c : cases) {
    const IndexRun run = Index(c.list);
    EXPECT_EQ(run.barLetter, c.barLetter) << c.what;
    EXPECT_EQ(run.bar, c.bar) << c.what;
  }
}

}  // namespace
}  // namespace vukro
