#include "run/run.h"

#include <exception>
#include <new>
#include <optional>

#include "list/dedupe_pass.h"
#include "list/index_pass.h"
#include "list/line_reader.h"
#include "list/sort_pass.h"
#include "platform/atomic_replace.h"
#include "platform/command_line_source.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/text_locale.h"
#include "run/command_line.h"
#include "run/command_split.h"
#include "run/dupe_log.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/run_ending.h"
#include "run/screen_progress.h"
#include "run/shutdown.h"
#include "screen/terminal_display.h"
#include "screen/terminal_keyboard.h"
#include "screen/title_screen.h"

namespace vukro {
namespace {

/// The phases of a run from the frame to the clean-up. A copy of the new
/// list over the old one in place holds `breaks`.
RunEnding RunPhases(RunState& state, BreakHold& breaks) {
  DrawFrame(state.console, state.variant.versionLabel);
  TerminalSession::SetRowBelowScreen(kRowBelowFrame);
  // Whether and how the list can be rewritten is found out before the
  // passes, so that a list that cannot be written costs no sort.
  FileReplacement replacement(state.ListFile, state.environment.dirFd);

  ScreenProgress progress(state.progress, state.console);
  SortedRuns runs;
  {
    LineReader list(state.ListFile.file, state.variant.ctrlZEndsData);
    runs = BuildIndex(list, state.IndexFile, progress);
  }
  const SortOutcome outcome =
      SortIndex(state.IndexFile, runs, state.SortedFile, progress, state.chaosMode, state.tagWidth);
  if (outcome == SortOutcome::kStopped) {
    // The lines not emitted yet exist only in the index file; rewriting the
    // list from the sorted file would lose them, so the list stays as it was.
    state.progress.ShowStatus(kStoppedNote);
    state.console.MoveCursor(1, kRowBelowFrame);
    return Shutdown(state, kExitStopped);
  }

  // The new list goes to a fresh file that replaces the old one only once it
  // is complete and on the disk, and only if the old one is still as read.
  switch (RewriteList(state.SortedFile, replacement.file(), state.dupeLog, progress,
                      state.chaosMode, state.tagWidth,
                      [&] { return replacement.Commit(breaks); })) {
    case CommitOutcome::kReplaced:
      break;
    case CommitOutcome::kListChanged:
      return ReportListChanged(state);
    case CommitOutcome::kChangedDuringCopy:
      return ReportChangedDuringCopy(state, replacement.keptPath());
  }
  // Emptied, the sorted file costs the system no writing to disk when it is
  // closed and deleted.
  state.SortedFile.Recreate();

  state.console.MoveCursor(1, EndRow(state));
  return Shutdown(state, kExitSuccess);
}

/// The run from the command line to its end, whichever way it ends: every
/// phase returns its ending, and a failure that cuts a phase short is
/// reported here.
RunEnding RunToItsEnd(RunState& state) {
  Console& console = state.console;
  const RunEnvironment& environment = state.environment;
  // Held only by a copy in place; where that fails, until its report below
  // is complete.
  BreakHold breaks;
  try {
    if (const std::optional<RunEnding> ending = ParseCommandLine(state)) return *ending;
    return RunPhases(state, breaks);
  } catch (const PartialRewrite& error) {
    return ReportPartialRewrite(state, error);
  } catch (const IoError& error) {
    return ReportIoError(state, error);
  } catch (const std::bad_alloc&) {
    console.StopShowing();
    // Said in the program's language; the library's name for it helps nobody.
    return ReportUnexpected(environment, "zu wenig Arbeitsspeicher");
  } catch (const std::exception& error) {
    // Whatever was unwound on the way here removed an unfinished new list.
    // Drawing could fail again; and a picture drawn after the report would
    // take the cursor back up over it.
    console.StopShowing();
    return ReportUnexpected(environment, error.what());
  } catch (...) {
    console.StopShowing();
    return ReportUnexpected(environment, "?");
  }
}

}  // namespace

int Run(const Variant& variant, std::vector<std::string> arguments, Console& console,
        const RunEnvironment& environment) {
  RunState state(variant, console, environment, std::move(arguments));
  state.savedAttr = console.currentAttr;
  const RunEnding ending = RunToItsEnd(state);
  if (!state.misspeltNotice.empty() || !state.closingNotes.empty()) {
    // The screen first, as it is left, so that no later picture covers the
    // lines; they go below it, after whatever the run's end wrote there.
    console.Present();
    if (environment.terminal != nullptr) environment.terminal->Restore();
    for (const std::string& note : state.closingNotes) WritePlainLine(environment, note);
    WriteBelowScreen(environment.stderrFd, state.misspeltNotice);
  }
  return ending.exitCode;
}

int ProgramMain(const Variant& variant, int argc, char** argv) {
  PrepareProcess();
  std::unique_ptr<TerminalSession> terminal = TerminalSession::OpenIfInteractive(SetUpLocale());
  std::unique_ptr<TerminalDisplay> display;
  std::unique_ptr<TerminalKeyboard> keyboard;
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
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Where the platform hands over one line, the build splits it by its own rule.
  if (const auto line = RawCommandLine()) {
    arguments = SplitCommandTail(variant.commandSplit, SkipProgramName(*line));
  }
  const int exitCode = Run(variant, std::move(arguments), console, environment);
  console.Present();
  if (terminal) terminal->Restore();
  return exitCode;
}

}  // namespace vukro
