#pragma once

#include <string>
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

/// Shows the error screen for `code`, with `note` after the message when
/// one is given, and ends the run through Shutdown with exit code 255.
[[noreturn]] void Fail(RunState& state, FailCode code, std::string_view note = {});

/// Says that the list changed while the run worked and was left alone, and
/// ends the run through Shutdown.
int ReportListChanged(RunState& state);

/// Says that somebody wrote to the list while the new list was copied over
/// it, and where the complete new list was kept; ends the run through
/// Shutdown with exit code 9.
int ReportChangedDuringCopy(RunState& state, const std::string& keptPath);

/// Writes the I/O error report for a failed in-place copy and where the
/// complete new list was kept; returns the exit code.
int ReportPartialRewrite(const Variant& variant, const RunEnvironment& environment,
                         const IoError& error, const std::string& keptPath);

/// Restores the terminal and reports an unforeseen failure `what`, in a way
/// that needs no memory; returns the exit code.
int ReportUnexpected(const RunEnvironment& environment, const char* what);

/// Writes the I/O error report for `error` in the build's form and returns
/// the exit code it ends the run with.
int ReportIoError(const Variant& variant, const RunEnvironment& environment, const IoError& error);

/// The exit code of the I/O error report in `style`: the error number
/// (DOS), or 4 (OS/2).
int IoErrorExitCode(IoReportStyle style, const IoError& error);

/// The text of the I/O error report, CR LF after each line.
std::string IoReportText(IoReportStyle style, const IoError& error);

/// Writes `text` to `fd` as it is, not drawn as a screen: on a terminal the
/// cursor first goes below the screen (TerminalSession::MoveBelowScreen), so
/// that neither the text nor the shell's next output lands in the frame or
/// the log. Every report, message and line past the screen goes through
/// here; nothing allocates.
void WriteBelowScreen(int fd, std::string_view text);

/// Shows `message` in red from column 1 of the row below the frame (or
/// below the log lines), as a line of the screen; headless, writes it to
/// standard error. Whatever is written past the screen later goes below it.
void ShowClosingMessage(RunState& state, std::string_view message);

/// Writes `text` and a line end to standard error, below the screen: how
/// the screens' texts reach someone when nobody sees the screen, and the
/// lines that follow a report.
void WritePlainLine(const RunEnvironment& environment, std::string_view text);

}  // namespace vukro
