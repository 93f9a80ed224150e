#include "run/failure.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "run/dupe_log.h"
#include "run/exit_status.h"
#include "run/screen_text.h"
#include "run/shutdown.h"

namespace vukro {
namespace {

/// Writes `text` where nothing is left to report a failure to.
void WriteAllQuietly(int fd, std::string_view text) { (void)WriteFully(fd, text); }

}  // namespace

void WriteBelowScreen(int fd, std::string_view text) {
  // Written where the terminal's cursor stands, the text would land in the
  // frame or the log, and the shell's next output after it.
  TerminalSession::MoveBelowScreen();
  WriteAllQuietly(fd, text);
}

void WritePlainLine(const RunEnvironment& environment, std::string_view text) {
  // In two writes rather than one allocated line: the closing notes follow
  // the clean-up, where nothing may fail any more.
  WriteBelowScreen(environment.stderrFd, text);
  WriteBelowScreen(environment.stderrFd, "\n");
}

void ShowClosingMessage(RunState& state, std::string_view message) {
  state.console.MoveCursor(1, EndRow(state));
  state.console.currentAttr = 4;
  state.console.WriteLine(ScreenText(state.environment, message));
  // A report that follows (a log that cannot be written out) goes below it.
  TerminalSession::SetRowBelowScreen(state.console.cursor().row);
  if (state.headless()) WritePlainLine(state.environment, message);
}

RunEnding Fail(RunState& state, const FailReason& reason) {
  ShortString& message = state.lineBuf;
  message.Assign("Error! ");
  switch (reason.code) {
    case kFailListFile:
      message.Append("Konnte \"");
      message.Append(state.arguments.front());
      message.Append("\" nicht oeffnen..");
      break;
    case kFailIndexFile:
      message.Append("Konnte \"VUKRO.$$$\" nicht anlegen..");
      break;
    case kFailSortedFile:
      message.Append("Konnte \"VUKRO.$$2\" nicht anlegen..");
      break;
    case kFailDupeLog:
      message.Append("Das angegebene DupeLogFile konnte nicht erstellt werden..");
      break;
  }
  // The message is cut at 255 characters; the note after it never is: the
  // path of a kept copy or the way out of a refusal must stand whole.
  std::string text(message.view());
  if (!reason.note.empty()) {
    text += ' ';
    text += reason.note;
  }
  state.console.currentAttr = 4;
  state.console.ClearScreen();
  state.console.WriteLine(ScreenText(state.environment, text));
  TerminalSession::SetRowBelowScreen(state.console.cursor().row);
  if (state.headless()) WritePlainLine(state.environment, text);
  return Shutdown(state, kExitFailure);
}

std::string IoReportText(IoReportStyle style, const IoError& error) {
  char text[160];
  const IoLocation where = error.location();
  if (style == IoReportStyle::kDos) {
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error.number(),
                  where.segment, where.offset);
  } else {
    std::snprintf(text, sizeof text,
                  "I/O error: status = %d  API code = %d\r\nRunError #%d at %08X\r\n",
                  error.number(), error.apiCode(), error.number(), where.Packed());
  }
  return text;
}

RunEnding ReportListChanged(RunState& state) {
  ShowClosingMessage(
      state, "Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist..");
  return Shutdown(state, kExitListChanged);
}

RunEnding ReportChangedDuringCopy(RunState& state, const std::string& keptPath) {
  ShowClosingMessage(
      state, "Error! Die Liste wurde waehrend des Kopierens geaendert; die neue Liste liegt in " +
                 keptPath + ".");
  return Shutdown(state, kExitPartialRewrite);
}

RunEnding ReportPartialRewrite(RunState& state, const PartialRewrite& error) {
  // Whatever the report's own code, the run ends with the one that says the
  // list is not as it was.
  (void)ReportIoError(state, error);
  WritePlainLine(state.environment,
                 "Error! Die Liste ist nur zum Teil ueberschrieben; die neue Liste "
                 "steht vollstaendig in \"" +
                     error.keptPath() + "\"..");
  return RunEnding{kExitPartialRewrite};
}

RunEnding ReportUnexpected(const RunEnvironment& environment, const char* what) {
  if (environment.terminal != nullptr) environment.terminal->Restore();
  WriteBelowScreen(environment.stderrFd, "Error! Unerwarteter Fehler: ");
  WriteBelowScreen(environment.stderrFd, what);
  WriteBelowScreen(environment.stderrFd, "\n");
  return RunEnding{kExitUnexpected};
}

RunEnding ReportIoError(RunState& state, const IoError& error) {
  const RunEnvironment& environment = state.environment;
  const IoReportStyle style = state.variant.ioReport;
  state.console.Present();
  if (environment.terminal != nullptr) environment.terminal->Restore();
  const bool dos = style == IoReportStyle::kDos;
  WriteBelowScreen(dos ? environment.stdoutFd : environment.stderrFd, IoReportText(style, error));
  if (!error.note().empty()) WritePlainLine(environment, error.note());
  return RunEnding{IoErrorExitCode(style, error)};
}

int IoErrorExitCode(IoReportStyle style, const IoError& error) {
  return style == IoReportStyle::kDos ? (error.number() & 0xFF) : kExitOs2IoError;
}

}  // namespace vukro
