#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list/line_slot.h"
#include "list/sort_pass.h"
#include "screen/console.h"
#include "screen/progress_display.h"
#include "support/scripted_keyboard.h"

namespace vukro::testing {

/// A headless console with a scripted keyboard and the progress display on it.
struct TestScreen {
  ScriptedKeyboard keyboard;
  Console console{ConsoleFlavour{}, nullptr, &keyboard};
  ProgressDisplay progress{console};

  /// The 26 cells of the alphabet bar.
  std::string Bar() const { return console.grid().Text(26, 51, 12); }
  /// The 37 cells of the status field.
  std::string Status() const { return console.grid().Text(21, 57, 11); }
};

/// How RunListPasses runs the three passes.
struct PassOptions {
  bool ctrlZEndsData = false;
  bool chaosMode = false;
  bool withLog = true;
};

/// What the three passes left behind.
struct PassResult {
  std::string list;  ///< the rewritten list's bytes
  std::string log;   ///< the log's bytes (empty without a log)
  SortOutcome outcome = SortOutcome::kComplete;
  std::uint8_t tagWidth = 0;
  std::vector<std::string> sorted;  ///< the sorted file's lines
  std::vector<LineSlot> index;      ///< the index file's records after the sort
};

/// Runs BuildIndex, SortIndex and WriteDeduped on a list of `listBytes` in
/// a scratch directory, driving `screen`. After a stopped sort the rewrite
/// is left out, as the run does.
PassResult RunListPasses(std::string_view listBytes, const PassOptions& options,
                         TestScreen& screen);

}  // namespace vukro::testing
