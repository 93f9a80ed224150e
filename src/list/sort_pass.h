#pragma once

#include <cstddef>
#include <cstdint>

#include "list/record_file.h"
#include "screen/console.h"
#include "screen/progress_display.h"

namespace vukro {

/// Lines the sort holds at a time.
inline constexpr int kSortBufferSize = 50;

/// How the sort ended.
enum class SortOutcome {
  kComplete,  ///< every line is in the sorted file
  kStopped,   ///< Escape at the end of a pass; later lines were not emitted
};

/// How much the sort may hold in memory between its scans of the index file:
/// the lines that come next in tag order, up to a number of lines and of
/// bytes of their text. The defaults keep the whole program within a few MB.
struct SortLimits {
  std::size_t reservoirLines = 16384;       ///< lines held at most (at least 1)
  std::size_t reservoirBytes = 1024 << 10;  ///< bytes of line text held at most
};

/// The bounded sort: empties `sorted`, then in passes of at most 50 lines
/// appends the index file's lines in tag order (equal TagKeys: the later line
/// first) and marks each emitted record spent. Raises `tagWidth` to the
/// longest TagKey emitted unless `chaosMode`. Looks for Escape on `console`
/// at the end of each pass. `limits` bounds what it holds
/// between scans; the result does not depend on them.
SortOutcome SortIndex(RecordFile& index, RecordFile& sorted, ProgressDisplay& progress,
                      Console& console, bool chaosMode, std::uint8_t& tagWidth,
                      const SortLimits& limits = SortLimits{});

}  // namespace vukro
