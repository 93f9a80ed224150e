#include "list/index_pass.h"

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {

void BuildIndex(LineReader& list, RecordFile& index, ProgressDisplay& progress) {
  index.Recreate();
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
