#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list/sort_pass.h"
#include "list/sort_runs.h"
#include "support/recording_progress.h"

namespace vukro::testing {

/// How RunListPasses runs the three passes.
struct PassOptions {
  bool ctrlZEndsData = false;
  bool chaosMode = false;
  bool withLog = true;
  SortLimits limits;
};

/// What the three passes left behind.
struct PassResult {
  std::string list;  ///< the rewritten list's bytes
  std::string log;   ///< the log's bytes (empty without a log)
  SortOutcome outcome = SortOutcome::kComplete;
  std::uint8_t tagWidth = 0;
  SortedRuns runs;                  ///< the runs the index pass wrote
  std::vector<std::string> sorted;  ///< the sorted file's lines
  std::string sortedBytes;          ///< the sorted file's bytes
};

/// Runs BuildIndex, SortIndex and RewriteList on a list of `listBytes`,
/// every file in memory, reporting to `progress`. After a stopped sort the
/// rewrite is left out, as the run does.
PassResult RunListPasses(std::string_view listBytes, const PassOptions& options,
                         RecordingProgress& progress);

}  // namespace vukro::testing
