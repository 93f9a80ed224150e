#include "run/command_line.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "platform/list_place.h"
#include "run/dupe_log.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/misspelt_options.h"
#include "run/refusal_notes.h"
#include "run/run_options.h"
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

/// Opens the list `name` once, for the whole run, and refuses to start on a
/// list that another run holds or whose last copy in place was cut short.
std::optional<FailReason> OpenListFile(RunState& state, const std::string& name) {
  ListOpening opening = OpenList(state.environment.dirFd, name);
  if (opening.refusal != ListRefusal::kNone) {
    return FailReason{kFailListFile, ListRefusalNote(opening.refusal, opening.lockHolder)};
  }
  state.ListFile = std::move(opening.place);
  KeptCopies kept = FindKeptCopies(state.ListFile, state.environment.dirFd);
  if (kept.trusted) {
    return FailReason{kFailListFile, "Eine vollstaendige Kopie liegt noch in " + *kept.trusted +
                                         "; die Liste ist vielleicht beschaedigt."};
  }
  if (kept.markedDamaged) {
    const std::string copy = kept.untrusted.empty() ? std::string()
                                                    : ", und die Kopie " + kept.untrusted.front() +
                                                          " ist nicht vertrauenswuerdig";
    return FailReason{kFailListFile, "Ein Kopieren in die Liste wurde nicht beendet" + copy +
                                         "; die Liste ist vielleicht beschaedigt."};
  }
  // Named, so that nobody takes them for the list's last good state.
  for (const std::string& path : kept.untrusted) {
    state.closingNotes.push_back("Keine vertrauenswuerdige Kopie, uebergangen: " + path);
  }
  return std::nullopt;
}

/// Opens one of the two temporary files into `into`, refusing the list file
/// itself; says why with `code` when it cannot. `boundName` gets the name
/// it has.
std::optional<FailReason> OpenTemporary(RunState& state, const char* name, bool lock, FailCode code,
                                        RecordFile& into, std::string& boundName) {
  ScratchOpening opened = OpenScratchFile(state.environment.dirFd, name, lock);
  if (std::string note = ScratchRefusalNote(opened.refusal, opened.foreignOwner); !note.empty()) {
    return FailReason{code, std::move(note)};
  }
  File& file = opened.file;
  if (!file.is_open() || IdOf(file) == IdOf(state.ListFile.file)) return FailReason{code, {}};
  boundName = std::move(opened.name);
  into = RecordFile(std::move(file));
  // Held by the run before it is emptied, so that the clean-up deletes it
  // again when it cannot be.
  if (!EmptyIfRegular(into.file())) return FailReason{code, {}};
  return std::nullopt;
}

/// Opens the run's files in the order of the error screen's codes, each
/// into `state` as soon as it is open, so that the clean-up closes it and
/// deletes the temporary files again; stops at the first that cannot be
/// opened, and says why.
std::optional<FailReason> OpenRunFiles(RunState& state, const RunOptions& options) {
  // The list's name is looked up once, here: the rewrite goes to the file
  // that was read, whatever its name or links come to mean meanwhile.
  if (auto failure = OpenListFile(state, options.listName)) return failure;
  // The lock on the index file keeps a second run in this directory away
  // from both temporary files for as long as this one lasts.
  if (auto failure = OpenTemporary(state, kIndexFileName, /*lock=*/true, kFailIndexFile,
                                   state.IndexFile, state.indexFileName)) {
    return failure;
  }
  if (auto failure = OpenTemporary(state, kSortedFileName, /*lock=*/false, kFailSortedFile,
                                   state.SortedFile, state.sortedFileName)) {
    return failure;
  }
  // Every log option creates or empties its file; the last one receives the
  // log.
  for (const std::string& name : options.logNames) {
    if (auto failure = OpenDupeLog(state, name)) return failure;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunEnding> ParseCommandLine(RunState& state) {
  const std::optional<RunOptions> options = ParseArguments(state.arguments);
  if (!options) return ShowUsage(state);
  state.chaosMode = options->chaosMode;
  // Made now: once the run is over, memory may be short.
  state.misspeltNotice = MisspeltOptionsNotice(options->misspelt);
  if (const std::optional<FailReason> failure = OpenRunFiles(state, *options)) {
    return Fail(state, *failure);
  }
  return std::nullopt;
}

RunEnding ShowUsage(RunState& state) {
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
  return RunEnding{kExitFailure};
}

}  // namespace vukro
