#pragma once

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

/// The bounded sort: empties `sorted`, then in passes of at most 50 lines
/// appends the index file's lines in tag order (equal TagKeys: the later line
/// first) and marks each emitted record spent. Raises `tagWidth` to the
/// longest TagKey emitted unless `chaosMode`. Looks for Escape on `console`
/// at the end of each pass.
SortOutcome SortIndex(RecordFile& index, RecordFile& sorted, ProgressDisplay& progress,
                      Console& console, bool chaosMode, std::uint8_t& tagWidth);

}  // namespace vukro
