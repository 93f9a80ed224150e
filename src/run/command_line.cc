#include "run/command_line.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "list/tag_key.h"
#include "platform/files.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/on_screen.h"
#include "run/run_end.h"
#include "screen/cell_writer.h"
#include "screen/title_screen.h"

namespace vukro {
namespace {

constexpr std::array<std::string_view, 5> kHelpLines = {
    "     <Datei>: die Datei, die bearbeitet werden soll (erforderlich) ",
    "-l:<dupelog>: schreibt in die Datei <dupelog> die Echos,           ",
    "              die doppelt vorhanden waren (optional)               ",
    "      -chaos: schreibt die Beschreibungen nicht linksbuendig,      ",
    "              sondern so, wie sie vorher vorhanden waren (optional)",
};

/// Creates the log named `name` (standard output when empty) in place of any
/// earlier one. A name that reaches the list or a temporary file is refused:
/// creating it would empty a file the run still needs.
void OpenDupeLog(RunState& state, const std::string& name) {
  PosixFile log;
  if (name.empty()) {
    log = PosixFile(::dup(state.environment.stdoutFd));
  } else {
    log = OpenForWriting(state.environment.dirFd, name);
    const auto id = IdOf(log);
    if (log.is_open() && (id == IdOf(state.ListFile) || id == IdOf(state.IndexFile.file()) ||
                          id == IdOf(state.SortedFile.file()))) {
      log.CloseQuietly();
    }
  }
  if (!log.is_open() || !EmptyIfRegular(log)) Fail(state, kFailDupeLog);
  state.dupeLog.reset();
  state.DupeLogFile.CloseQuietly();
  state.DupeLogFile = std::move(log);
  state.dupeLog = OpenLogSink(state, name.empty());
  state.dupeLogOpen = true;
}

/// Opens one of the two temporary files, refusing the list file itself.
RecordFile OpenTemporary(RunState& state, const char* name, bool lock) {
  PosixFile file = OpenScratchFile(state.environment.dirFd, name, lock);
  if (file.is_open() && IdOf(file) == IdOf(state.ListFile)) return RecordFile();
  if (!file.is_open() || !EmptyIfRegular(file)) return RecordFile();
  return RecordFile(std::move(file));
}

}  // namespace

void ParseCommandLine(RunState& state) {
  state.dupeLogOpen = false;
  state.chaosMode = false;
  if (state.arguments.empty()) ShowUsage(state);

  state.ListFile = OpenRegularForReading(state.environment.dirFd, state.arguments.front());
  if (!state.ListFile.is_open()) Fail(state, kFailListFile);

  // The lock on the index file keeps a second run in this directory away
  // from both temporary files for as long as this one lasts.
  state.IndexFile = OpenTemporary(state, kIndexFileName, /*lock=*/true);
  if (!state.IndexFile.is_open()) Fail(state, kFailIndexFile);
  state.SortedFile = OpenTemporary(state, kSortedFileName, /*lock=*/false);
  if (!state.SortedFile.is_open()) Fail(state, kFailSortedFile);

  for (std::size_t i = 1; i < state.arguments.size(); ++i) {
    state.lineBuf.Assign(state.arguments[i]);
    if (state.lineBuf.size() >= 3 &&
        UpperCased(state.lineBuf.view().substr(0, 3)).view() == "-L:") {
      state.lineBuf.DropFront(3);
      OpenDupeLog(state, state.lineBuf.str());
    } else if (UpperCased(state.lineBuf.view()).view() == "-CHAOS") {
      state.chaosMode = true;
    }
  }
}

void ShowUsage(RunState& state) {
  Console& console = state.console;
  DrawTitle(console, state.variant.versionLabel);
  CentredCellWrite(console, 10, 15, 0, state.variant.syntaxLine);
  for (std::size_t i = 0; i < kHelpLines.size(); ++i) {
    CentredCellWrite(console, 12 + static_cast<int>(i), 7, 0, kHelpLines[i]);
  }
  console.MoveCursor(1, 17);
  console.currentAttr = state.savedAttr;
  if (state.headless()) {
    WritePlainLine(state.environment, state.variant.syntaxLine);
    for (std::string_view line : kHelpLines) WritePlainLine(state.environment, line);
  }
  throw RunEnd{kExitFailure};
}

}  // namespace vukro
