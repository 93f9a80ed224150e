#pragma once

#include <optional>
#include <string>

#include "run/fail_reason.h"
#include "run/run_state.h"

namespace vukro {

/// Opens the log of a "-l:" option in place of any earlier one: the file
/// `name`, created or emptied, or for an empty name standard output as the
/// shell left it (never emptied nor moved: the shell chose between
/// truncating and appending). On the terminal the screen is drawn on, the
/// lines go to the log area below the frame. Says why when the log cannot
/// be opened, or would be the list or a temporary file; any earlier log
/// then stays as it was.
std::optional<FailReason> OpenDupeLog(RunState& state, const std::string& name);

/// The row the cursor ends on after a run: 14, the first row below the
/// frame, or the row below the log lines on the screen if that is lower, so
/// that what the shell writes next leaves them visible.
int EndRow(const RunState& state);

}  // namespace vukro
