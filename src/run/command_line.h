#pragma once

#include "run/run_state.h"

namespace vukro {

/// Opens the list file named by the first argument, creates the two
/// temporary files and, for each "-l:" option, the log; sets chaosMode for
/// "-chaos". Without arguments it shows the usage screen; when a file cannot
/// be opened or created it ends the run through Fail.
void ParseCommandLine(RunState& state);

/// Draws the usage screen and ends the run with exit code 255.
[[noreturn]] void ShowUsage(RunState& state);

}  // namespace vukro
