#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "list/line_sink.h"
#include "run/run_state.h"

namespace vukro {

/// `text` from outside the program (an argument) as the screen shows it: in
/// code page 437, converted from the terminal's encoding. Headless, where
/// nothing is shown, the bytes stay as given.
std::string ScreenText(const RunEnvironment& environment, std::string_view text);

/// Where the log goes: the console, when it goes to standard output and
/// that is the terminal the console is shown on; else the DupeLogFile.
std::unique_ptr<LineSink> OpenLogSink(RunState& state, bool toStandardOutput);

/// The row the cursor ends on after a complete run: 14, the first row below
/// the frame, or the row below the log lines on the screen if that is lower,
/// so that what the shell writes next leaves them visible.
int EndRow(const RunState& state);

}  // namespace vukro
