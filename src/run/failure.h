#pragma once

#include <string_view>

#include "platform/io_error.h"
#include "run/run_state.h"

namespace vukro {

/// Codes of the error screen: the four file operations the command line
/// tests itself.
enum FailCode : int {
  kFailListFile = 1,
  kFailIndexFile = 2,
  kFailSortedFile = 3,
  kFailDupeLog = 4,
};

/// Shows the error screen for `code` and ends the run through Shutdown with
/// exit code 255.
[[noreturn]] void Fail(RunState& state, int code);

/// The clean-up: restores the start-up attribute, closes the four files,
/// deletes the temporary files this run opened, and returns `exitCode`. A log
/// whose last lines cannot be written out ends the run with the I/O error
/// report instead.
int Shutdown(RunState& state, int exitCode);

/// Writes the I/O error report for `error` in the build's form and returns
/// the exit code it ends the run with.
int ReportIoError(const Variant& variant, const RunEnvironment& environment, const IoError& error);

/// The text of the I/O error report, CR LF after each line.
std::string IoReportText(IoReportStyle style, const IoError& error);

/// Writes `text` and a line end to standard error: how the screens' texts
/// reach someone when nobody sees the screen.
void WritePlainLine(const RunEnvironment& environment, std::string_view text);

}  // namespace vukro
