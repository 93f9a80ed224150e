#include "support/list_pipeline.h"

#include "list/dedupe_pass.h"
#include "list/index_pass.h"
#include "list/line_reader.h"
#include "list/line_writer.h"
#include "list/record_file.h"
#include "support/list_files.h"

namespace vukro::testing {

PassResult RunListPasses(std::string_view listBytes, const PassOptions& options,
                         RecordingProgress& progress) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("list.in"), listBytes);
  PosixFile listIn = OpenReadOnly(dir.Path("list.in"));
  RecordFile index(OpenReadWrite(dir.Path("index")));
  RecordFile sorted(OpenReadWrite(dir.Path("sorted")));

  PassResult result;
  LineReader reader(listIn, options.ctrlZEndsData);
  result.runs = BuildIndex(reader, index, progress, options.limits);
  result.outcome = SortIndex(index, result.runs, sorted, progress, options.chaosMode,
                             result.tagWidth, options.limits);
  result.sorted = RecordLines(sorted);
  result.sortedBytes = ReadFileBytes(dir.Path("sorted"));
  if (result.outcome == SortOutcome::kComplete) {
    PosixFile listOut = OpenReadWrite(dir.Path("list.out"));
    PosixFile logOut = OpenReadWrite(dir.Path("log"));
    LineWriter listWriter(listOut);
    LineWriter logWriter(logOut);
    WriteDeduped(sorted, listWriter, options.withLog ? &logWriter : nullptr, progress,
                 options.chaosMode, result.tagWidth);
    result.list = ReadFileBytes(dir.Path("list.out"));
    result.log = ReadFileBytes(dir.Path("log"));
  }
  return result;
}

}  // namespace vukro::testing
