#include "run/run.h"

#include <exception>
#include <new>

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
#include "run/misspelt_options.h"
#include "run/run_end.h"
#include "run/screen_progress.h"
#include "run/shutdown.h"
#include "screen/terminal_display.h"
#include "screen/terminal_keyboard.h"
#include "screen/title_screen.h"

namespace vukro {
namespace {

/// The phases of a run from the frame to the clean-up.
int RunPhases(RunState& state) {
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
  LineWriter list(replacement.file());
  WriteDeduped(state.SortedFile, list, nullptr, progress, state.chaosMode, state.tagWidth);
  list.Flush();
  switch (replacement.Commit()) {
    case CommitOutcome::kReplaced:
      break;
    case CommitOutcome::kListChanged:
      return ReportListChanged(state);
    case CommitOutcome::kChangedDuringCopy:
      return ReportChangedDuringCopy(state, replacement.keptPath());
  }
  // Only a list that was replaced has dropped lines to log.
  if (state.dupeLogOpen()) WriteDroppedTags(state.SortedFile, *state.dupeLog);
  // Emptied, the sorted file costs the system no writing to disk when it is
  // closed and deleted.
  state.SortedFile.Recreate();

  state.console.MoveCursor(1, EndRow(state));
  return Shutdown(state, kExitSuccess);
}

/// The run from the command line to its end, whichever way it ends.
int RunToItsEnd(RunState& state) {
  const Variant& variant = state.variant;
  Console& console = state.console;
  const RunEnvironment& environment = state.environment;
  try {
    ParseCommandLine(state);
    return RunPhases(state);
  } catch (const RunEnd& end) {
    return end.exitCode;
  } catch (const PartialRewrite& error) {
    console.Present();
    const int code = ReportPartialRewrite(variant, environment, error, error.keptPath());
    // A break held while the copy failed must not swallow the report's code.
    DiscardHeldBreaks();
    return code;
  } catch (const IoError& error) {
    console.Present();
    const int code = ReportIoError(variant, environment, error);
    DiscardHeldBreaks();
    return code;
  } catch (const std::bad_alloc&) {
    DiscardHeldBreaks();
    console.StopShowing();
    // Said in the program's language; the library's name for it helps nobody.
    return ReportUnexpected(environment, "zu wenig Arbeitsspeicher");
  } catch (const std::exception& error) {
    DiscardHeldBreaks();
    // Whatever was unwound on the way here removed an unfinished new list.
    // Drawing could fail again; and a picture drawn after the report would
    // take the cursor back up over it.
    console.StopShowing();
    return ReportUnexpected(environment, error.what());
  } catch (...) {
    DiscardHeldBreaks();
    console.StopShowing();
    return ReportUnexpected(environment, "?");
  }
}

}  // namespace

int Run(const Variant& variant, std::vector<std::string> arguments, Console& console,
        const RunEnvironment& environment) {
  // Made before the run: at its end memory may be short.
  const std::string misspelt = MisspeltOptionsNotice(arguments);
  RunState state(variant, console, environment, std::move(arguments));
  state.savedAttr = console.currentAttr;
  const int exitCode = RunToItsEnd(state);
  if (!misspelt.empty() || !state.closingNotes.empty()) {
    // The screen first, as it is left, so that no later picture covers the
    // lines; they go below it, after whatever the run's end wrote there.
    console.Present();
    if (environment.terminal != nullptr) environment.terminal->Restore();
    for (const std::string& note : state.closingNotes) WritePlainLine(environment, note);
    WriteBelowScreen(environment.stderrFd, misspelt);
  }
  return exitCode;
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
