#include "list/index_pass.h"

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {

namespace {
// Records per write of the index: one 4 KiB page. The sort later overwrites
// single records all over the file, and the system handles such small writes
// several times faster in a file written page by page than in one written in
// large pieces (measured on ext4: about 2 us against 9 us a write).
constexpr std::size_t kIndexWriteRecords = 16;
}  // namespace

void BuildIndex(LineReader& list, RecordFile& index, ProgressDisplay& progress) {
  index.Recreate();
  index.SetAppendBatch(kIndexWriteRecords);
  progress.ShowStatus("Schreibe Indexfile");
  progress.StartPass();
  ShortString line;
  while (!list.AtEnd()) {
    list.ReadLine(line);
    if (line.empty()) continue;
    progress.Report(static_cast<std::uint8_t>(UpperChar(static_cast<char>(line[0]))));
    index.Append(LineSlot::FromLine(line.view()));
  }
  index.Flush();
}

}  // namespace vukro
