#include "run/failure.h"

#include <cstdio>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "run/dupe_log.h"
#include "run/exit_status.h"
#include "run/run_end.h"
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
  std::string line(text);
  line += '\n';
  WriteBelowScreen(environment.stderrFd, line);
}

void ShowClosingMessage(RunState& state, std::string_view message) {
  state.console.MoveCursor(1, EndRow(state));
  state.console.currentAttr = 4;
  state.console.WriteLine(ScreenText(state.environment, message));
  // A report that follows (a log that cannot be written out) goes below it.
  TerminalSession::SetRowBelowScreen(state.console.cursor().row);
  if (state.headless()) WritePlainLine(state.environment, message);
}

void Fail(RunState& state, FailCode code, std::string_view note) {
  ShortString& message = state.lineBuf;
  message.Assign("Error! ");
  switch (code) {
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
  if (!note.empty()) {
    text += ' ';
    text += note;
  }
  state.console.currentAttr = 4;
  state.console.ClearScreen();
  state.console.WriteLine(ScreenText(state.environment, text));
  TerminalSession::SetRowBelowScreen(state.console.cursor().row);
  if (state.headless()) WritePlainLine(state.environment, text);
  throw RunEnd{Shutdown(state, kExitFailure)};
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

int ReportListChanged(RunState& state) {
  ShowClosingMessage(
      state, "Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist..");
  return Shutdown(state, kExitListChanged);
}

int ReportChangedDuringCopy(RunState& state, const std::string& keptPath) {
  ShowClosingMessage(
      state, "Error! Die Liste wurde waehrend des Kopierens geaendert; die neue Liste liegt in " +
                 keptPath + ".");
  const int code = Shutdown(state, kExitPartialRewrite);
  // A break held while the copy ran must not swallow this ending.
  DiscardHeldBreaks();
  return code;
}

int ReportPartialRewrite(const Variant& variant, const RunEnvironment& environment,
                         const IoError& error, const std::string& keptPath) {
  ReportIoError(variant, environment, error);
  WritePlainLine(environment,
                 "Error! Die Liste ist nur zum Teil ueberschrieben; die neue Liste "
                 "steht vollstaendig in \"" +
                     keptPath + "\"..");
  return kExitPartialRewrite;
}

int ReportUnexpected(const RunEnvironment& environment, const char* what) {
  if (environment.terminal != nullptr) environment.terminal->Restore();
  WriteBelowScreen(environment.stderrFd, "Error! Unerwarteter Fehler: ");
  WriteBelowScreen(environment.stderrFd, what);
  WriteBelowScreen(environment.stderrFd, "\n");
  return kExitUnexpected;
}

int ReportIoError(const Variant& variant, const RunEnvironment& environment, const IoError& error) {
  if (environment.terminal != nullptr) environment.terminal->Restore();
  const bool dos = variant.ioReport == IoReportStyle::kDos;
  WriteBelowScreen(dos ? environment.stdoutFd : environment.stderrFd,
                   IoReportText(variant.ioReport, error));
  return IoErrorExitCode(variant.ioReport, error);
}

int IoErrorExitCode(IoReportStyle style, const IoError& error) {
  return style == IoReportStyle::kDos ? (error.number() & 0xFF) : kExitOs2IoError;
}

}  // namespace vukro
