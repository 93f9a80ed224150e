#pragma once

#include <string>
#include <string_view>

#include "platform/atomic_replace.h"
#include "platform/io_error.h"
#include "run/fail_reason.h"
#include "run/run_ending.h"
#include "run/run_state.h"

namespace vukro {

/// Shows the error screen for `reason`, its code's message and the note
/// after it, and ends the run through Shutdown with exit code 255.
RunEnding Fail(RunState& state, const FailReason& reason);

/// Says that the list changed while the run worked and was left alone, and
/// ends the run through Shutdown.
RunEnding ReportListChanged(RunState& state);

/// Says that somebody wrote to the list while the new list was copied over
/// it, and where the complete new list was kept; ends the run through
/// Shutdown with exit code 9.
RunEnding ReportChangedDuringCopy(RunState& state, const std::string& keptPath);

/// Writes the I/O error report for a failed in-place copy and where the
/// complete new list was kept.
RunEnding ReportPartialRewrite(RunState& state, const PartialRewrite& error);

/// Restores the terminal and reports an unforeseen failure `what`, in a way
/// that needs no memory.
RunEnding ReportUnexpected(const RunEnvironment& environment, const char* what);

/// Shows the screen as it was left and writes the I/O error report for
/// `error` below it, in the build's form: the run ends at once, with the
/// exit code the report gives.
RunEnding ReportIoError(RunState& state, const IoError& error);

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
