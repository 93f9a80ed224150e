#include "run/command_line.h"

#include <array>
#include <string_view>

#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "platform/list_place.h"
#include "run/dupe_log.h"
#include "run/exit_status.h"
#include "run/failure.h"
#include "run/misspelt_options.h"
#include "run/refusal_notes.h"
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

/// Opens the list once, for the whole run, and refuses to start on a list
/// that another run holds or whose last copy in place was cut short.
void OpenListFile(RunState& state) {
  ListOpening opening = OpenList(state.environment.dirFd, state.arguments.front());
  if (opening.refusal != ListRefusal::kNone) {
    Fail(state, kFailListFile, ListRefusalNote(opening.refusal, opening.lockHolder));
  }
  state.ListFile = std::move(opening.place);
  KeptCopies kept = FindKeptCopies(state.ListFile, state.environment.dirFd);
  if (kept.trusted) {
    Fail(state, kFailListFile,
         "Eine vollstaendige Kopie liegt noch in " + *kept.trusted +
             "; die Liste ist vielleicht beschaedigt.");
  }
  if (kept.markedDamaged) {
    const std::string copy = kept.untrusted.empty() ? std::string()
                                                    : ", und die Kopie " + kept.untrusted.front() +
                                                          " ist nicht vertrauenswuerdig";
    Fail(state, kFailListFile,
         "Ein Kopieren in die Liste wurde nicht beendet" + copy +
             "; die Liste ist vielleicht beschaedigt.");
  }
  // Named, so that nobody takes them for the list's last good state.
  for (const std::string& path : kept.untrusted) {
    state.closingNotes.push_back("Keine vertrauenswuerdige Kopie, uebergangen: " + path);
  }
}

/// Opens one of the two temporary files, refusing the list file itself;
/// fails with `code` when it cannot. `boundName` gets the name it has.
RecordFile OpenTemporary(RunState& state, const char* name, bool lock, FailCode code,
                         std::string& boundName) {
  ScratchOpening opened = OpenScratchFile(state.environment.dirFd, name, lock);
  if (const std::string note = ScratchRefusalNote(opened.refusal, opened.foreignOwner);
      !note.empty()) {
    Fail(state, code, note);
  }
  File& file = opened.file;
  if (!file.is_open() || IdOf(file) == IdOf(state.ListFile.file) || !EmptyIfRegular(file)) {
    Fail(state, code);
  }
  boundName = std::move(opened.name);
  return RecordFile(std::move(file));
}

}  // namespace

void ParseCommandLine(RunState& state) {
  state.chaosMode = false;
  if (state.arguments.empty()) ShowUsage(state);

  // The list's name is looked up once, here: the rewrite goes to the file
  // that was read, whatever its name or links come to mean meanwhile.
  OpenListFile(state);

  // The lock on the index file keeps a second run in this directory away
  // from both temporary files for as long as this one lasts.
  state.IndexFile =
      OpenTemporary(state, kIndexFileName, /*lock=*/true, kFailIndexFile, state.indexFileName);
  state.SortedFile =
      OpenTemporary(state, kSortedFileName, /*lock=*/false, kFailSortedFile, state.sortedFileName);

  for (std::size_t i = 1; i < state.arguments.size(); ++i) {
    state.lineBuf.Assign(state.arguments[i]);
    if (IsLogOption(state.lineBuf.view())) {
      state.lineBuf.DropFront(3);
      OpenDupeLog(state, state.lineBuf.str());
    } else if (IsChaosOption(state.lineBuf.view())) {
      state.chaosMode = true;
    }
    // Anything else is ignored here; what looks like a misspelt option is
    // named once the run is over (MisspeltOptionsNotice).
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
