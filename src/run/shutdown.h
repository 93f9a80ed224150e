#pragma once

#include "run/run_state.h"

namespace vukro {

/// The clean-up: restores the start-up attribute, closes the four files,
/// deletes the temporary files this run opened, and returns `exitCode`. A log
/// whose last lines cannot be written out ends the run with the I/O error
/// report instead.
int Shutdown(RunState& state, int exitCode);

}  // namespace vukro
