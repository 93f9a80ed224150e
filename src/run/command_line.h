#pragma once

#include <optional>

#include "run/run_ending.h"
#include "run/run_state.h"

namespace vukro {

/// Reads the arguments (ParseArguments) and opens the run's files: the
/// list, the two temporary files and the file of each "-l:" option. Returns
/// no ending once all of them are open; the usage screen's ending without
/// arguments; the error screen's (Fail) when a file cannot be opened or
/// created.
std::optional<RunEnding> ParseCommandLine(RunState& state);

/// Draws the usage screen and ends the run with exit code 255.
RunEnding ShowUsage(RunState& state);

}  // namespace vukro
