#pragma once

#include "list/line_reader.h"
#include "list/record_file.h"
#include "screen/progress_display.h"

namespace vukro {

/// The index pass: empties `index`, then appends one record per non-empty
/// line of `list`, in file order, showing "Schreibe Indexfile" and the
/// upper-cased first letters reached.
void BuildIndex(LineReader& list, RecordFile& index, ProgressDisplay& progress);

}  // namespace vukro
