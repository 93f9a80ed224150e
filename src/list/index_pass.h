#pragma once

#include "list/line_reader.h"
#include "list/pass_progress.h"
#include "list/record_file.h"
#include "list/sort_runs.h"

namespace vukro {

/// The index pass: empties `index`, then writes one record per non-empty
/// line of `list`, gathered in runs as `limits` allow, each run sorted by
/// TagKey (equal TagKeys: the later line first). Shows "Schreibe
/// Indexfile" and reports each line's upper-cased first character.
SortedRuns BuildIndex(LineReader& list, RecordFile& index, PassProgress& progress,
                      const SortLimits& limits = SortLimits{});

}  // namespace vukro
