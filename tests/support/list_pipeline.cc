/*
 * Runs the index, sort and rewrite passes one after another on in-memory files and gathers what
 * each leaves. The index file feeds the sort, whose sorted file and tag width feed the rewrite.
 * List and log stay empty in the result when the sort does not complete.
 */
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
  File listIn = MemoryFile(listBytes);
  RecordFile index(MemoryFile());
  RecordFile sorted(MemoryFile());

  PassResult result;
  LineReader reader(listIn, options.ctrlZEndsData);
  // The runs are kept in the result because the sort needs them to find its way in the index.
  result.runs = BuildIndex(reader, index, progress, options.limits);
  result.outcome = SortIndex(index, result.runs, sorted, progress, options.chaosMode,
                             result.tagWidth, options.limits);
  // Taken before the outcome is looked at, so tests can also examine the sorted file of a stopped
  // sort.
  result.sorted = RecordLines(sorted);
  result.sortedBytes = FileBytes(sorted.file());
  if (result.outcome == SortOutcome::kComplete) {
    File listOut = MemoryFile();
    File logOut = MemoryFile();
    // Made even without a log; the rewrite then gets a null pointer and logOut stays empty.
    LineWriter logWriter(logOut);
    // The new list takes the old one's place as soon as it is complete.
    (void)RewriteList(sorted, listOut, options.withLog ? &logWriter : nullptr, progress,
                      options.chaosMode, result.tagWidth, [] { return CommitOutcome::kReplaced; });
    result.list = FileBytes(listOut);
    result.log = FileBytes(logOut);
  }
  return result;
}

}  // namespace vukro::testing
