#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vukro {

/// How much the index pass and the sort hold in memory. The defaults keep
/// the whole program within a few MB; the result never depends on them.
struct SortLimits {
  std::size_t runBytes = 1 << 20;  ///< memory for the lines of one run in the index pass
  std::size_t runLines = 1 << 16;  ///< lines in one run at most (at least 1)
  std::size_t fanIn = 128;         ///< runs one merge reads at once (at least 2)
  std::size_t readRecords = 64;    ///< records of each run read at once (at least 1)
};

/// Consecutive records of the index file in tag order, of equal TagKeys the
/// later line first.
struct SortedRun {
  std::uint64_t first = 0;  ///< its first record
  std::uint64_t count = 0;  ///< its number of records
};

/// Runs in list order: every line of a run stood in the list before every
/// line of the runs behind it.
using SortedRuns = std::vector<SortedRun>;

}  // namespace vukro
