#pragma once

#include <cstdint>

#include "list/pass_progress.h"
#include "list/record_file.h"
#include "list/sort_runs.h"

namespace vukro {

/// Lines the sort emits in one pass at most.
inline constexpr int kSortPassLines = 50;

/// How the sort ended.
enum class SortOutcome {
  kComplete,  ///< every line is in the sorted file
  kStopped,   ///< the user stopped it at a pass end; later lines were not emitted
};

/// The sort: empties `sorted`, then merges the `runs` of `index` into it in
/// tag order (equal TagKeys: the later line first), in passes of at most 50
/// lines, each emitted line reported by its first byte, and asks `progress`
/// at the end of every pass whether to stop. Raises `tagWidth` to the
/// longest TagKey emitted unless `chaosMode`. When there are more runs than
/// `limits.fanIn`, it first merges groups of them into longer runs, which it
/// appends to `index`.
SortOutcome SortIndex(RecordFile& index, const SortedRuns& runs, RecordFile& sorted,
                      PassProgress& progress, bool chaosMode, std::uint8_t& tagWidth,
                      const SortLimits& limits = SortLimits{});

}  // namespace vukro
