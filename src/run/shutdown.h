#pragma once

#include "run/run_ending.h"
#include "run/run_state.h"

namespace vukro {

/// The clean-up: restores the start-up attribute, closes the four files,
/// deletes the temporary files this run opened, and ends the run with
/// `exitCode`. A log whose last lines cannot be written out, or a temporary
/// file that cannot be deleted, ends it with the I/O error report instead,
/// which this writes. Throws nothing an I/O failure could raise: nothing
/// but the closing notes follows it.
RunEnding Shutdown(RunState& state, int exitCode);

}  // namespace vukro
