#pragma once

#include <cstdint>

#include "list/pass_progress.h"
#include "list/record_file.h"
#include "list/sort_runs.h"

namespace vukro {

/// Lines the sort emits between two questions whether to stop, which is
/// when the run looks at the keyboard.
inline constexpr int kLinesBetweenStopChecks = 50;

/// How the sort ended.
enum class SortOutcome {
  kComplete,  ///< every line is in the sorted file
  kStopped,   ///< the user stopped it at a check; later lines were not emitted
};

/// The sort: empties `sorted`, then merges the `runs` of `index` into it in
/// tag order (equal TagKeys: the later line first), each emitted line
/// reported by its first byte. Asks `progress` whether to stop after every
/// batch of up to kLinesBetweenStopChecks lines, and once more when no line
/// is left. Raises `tagWidth` to the longest TagKey emitted unless
/// `chaosMode`. When there are more runs than `limits.fanIn`, it first
/// merges groups of them into longer runs, which it appends to `index`.
SortOutcome SortIndex(RecordFile& index, const SortedRuns& runs, RecordFile& sorted,
                      PassProgress& progress, bool chaosMode, std::uint8_t& tagWidth,
                      const SortLimits& limits = SortLimits{});

}  // namespace vukro
