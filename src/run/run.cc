#include "run/run.h"

#include <clocale>
#include <csignal>

#include "list/dedupe_pass.h"
#include "list/index_pass.h"
#include "list/line_reader.h"
#include "list/sort_pass.h"
#include "platform/atomic_replace.h"
#include "platform/signals.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/run_end.h"
#include "screen/terminal_display.h"
#include "screen/terminal_keyboard.h"
#include "screen/title_screen.h"

namespace vukro {
namespace {

/// The phases of a run from the frame to the clean-up.
int RunPhases(RunState& state) {
  DrawFrame(state.console, state.variant.versionLabel);

  {
    LineReader list(state.ListFile, state.variant.ctrlZEndsData);
    BuildIndex(list, state.IndexFile, state.progress);
  }
  const SortOutcome outcome = SortIndex(state.IndexFile, state.SortedFile, state.progress,
                                        state.console, state.chaosMode, state.tagWidth);
  if (outcome == SortOutcome::kStopped) {
    // The lines not emitted yet exist only in the index file; rewriting the
    // list from the sorted file would lose them, so the list stays as it was.
    state.progress.ShowStatus(kStoppedNote);
    state.console.MoveCursor(1, 14);
    return Shutdown(state, kExitStopped);
  }

  // The new list goes to a fresh file that replaces the old one only once it
  // is complete and on the disk.
  FileReplacement replacement(state.environment.dirFd, state.arguments.front());
  state.ListFile.CloseQuietly();
  LineWriter list(replacement.file());
  WriteDeduped(state.SortedFile, list, state.dupeLogOpen ? state.dupeLog.get() : nullptr,
               state.progress, state.chaosMode, state.tagWidth);
  list.Flush();
  replacement.Commit();

  state.console.MoveCursor(1, 14);
  return Shutdown(state, kExitSuccess);
}

}  // namespace

int Run(const Variant& variant, std::vector<std::string> arguments, Console& console,
        const RunEnvironment& environment) {
  RunState state(variant, console, environment, std::move(arguments));
  state.savedAttr = console.currentAttr;
  try {
    ParseCommandLine(state);
    return RunPhases(state);
  } catch (const RunEnd& end) {
    return end.exitCode;
  } catch (const IoError& error) {
    console.Present();
    return ReportIoError(variant, environment, error);
  }
}

int ProgramMain(const Variant& variant, int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::unique_ptr<TerminalSession> terminal = TerminalSession::OpenIfInteractive();
  std::unique_ptr<TerminalDisplay> display;
  std::unique_ptr<TerminalKeyboard> keyboard;
  // A log piped into a reader that has gone is a failed write, reported like
  // any other, not a silent death that would leave the temporary files.
  std::signal(SIGPIPE, SIG_IGN);
  // The break is in place before the terminal is changed, so that no
  // signal can leave it raw.
  InstallKeyboardBreak(
      variant.ioReport == IoReportStyle::kDos ? BreakStyle::kDos : BreakStyle::kOs2,
      terminal ? terminal->fd() : 2);
  if (terminal) {
    terminal->EnterRawMode();
    display = std::make_unique<TerminalDisplay>(*terminal);
    keyboard = std::make_unique<TerminalKeyboard>(*terminal);
  }

  Console console(variant.console, display.get(), keyboard.get());
  RunEnvironment environment;
  environment.terminal = terminal.get();
  const int exitCode =
      Run(variant, std::vector<std::string>(argv + 1, argv + argc), console, environment);
  console.Present();
  if (terminal) terminal->Restore();
  return exitCode;
}

}  // namespace vukro
