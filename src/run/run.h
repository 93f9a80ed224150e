#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"
#include "run/variant.h"
#include "screen/console.h"

namespace vukro {

/// The status text shown when the user stopped the sort. Only the list is
/// sure to be unchanged: a log has already been created and emptied.
inline constexpr std::string_view kStoppedNote = "Abgebrochen, Liste unveraendert";

/// One whole run of the program on `arguments` (without the program's own
/// name): the command line, the frame, the three passes and the clean-up.
/// Returns the exit code; every way a run ends comes back here. Arguments
/// that look like a misspelt option are named on standard error at the end.
int Run(const Variant& variant, std::vector<std::string> arguments, Console& console,
        const RunEnvironment& environment);

/// The program's entry: sets up the terminal (when there is one), the
/// keyboard break and the console, and runs.
int ProgramMain(const Variant& variant, int argc, char** argv);

}  // namespace vukro
