#include "run/command_line.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "list/tag_key.h"
#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "platform/list_place.h"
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

/// True when `file` is the list or one of the temporary files, by whatever
/// name or descriptor it was reached: writing a log there would destroy
/// what the run still needs.
bool IsRunFile(RunState& state, const File& file) {
  const auto id = IdOf(file);
  return id == IdOf(state.ListFile.file) || id == IdOf(state.IndexFile.file()) ||
         id == IdOf(state.SortedFile.file());
}

/// What the error screen adds when the file system cannot lock at all.
constexpr std::string_view kNoLocksNote = "Das Dateisystem kann keine Dateien sperren (ENOLCK)..";
/// What it adds when a link of someone else led where that user has no file.
constexpr std::string_view kForeignLinkNote = "Die Verknuepfung gehoert einem anderen Benutzer.";
/// What it adds for a file of the kernel (proc, sysfs and the like).
constexpr std::string_view kPseudoFileNote = "Das ist keine Datei auf einem Datentraeger.";
/// What it adds when another run holds the index file's lock.
constexpr std::string_view kBusyDirectoryNote =
    "Ein anderer Lauf arbeitet gerade in diesem Verzeichnis.";

/// The note of the list's error screen for `refusal`.
std::string ListRefusalNote(ListRefusal refusal) {
  switch (refusal) {
    case ListRefusal::kForeignLink:
      return std::string(kForeignLinkNote);
    case ListRefusal::kHardLinks:
      return "Die Liste hat weitere harte Links.";
    case ListRefusal::kPseudoFile:
      return std::string(kPseudoFileNote);
    case ListRefusal::kBusy:
      return "Ein anderer Lauf bearbeitet diese Liste.";
    case ListRefusal::kNoLocks:
      return std::string(kNoLocksNote);
    case ListRefusal::kNone:
    case ListRefusal::kUnopenable:
      break;
  }
  return {};
}

/// Opens the list once, for the whole run, and refuses to start on a list
/// that another run holds or whose last copy in place was cut short.
void OpenListFile(RunState& state) {
  ListOpening opening = OpenList(state.environment.dirFd, state.arguments.front());
  if (opening.refusal != ListRefusal::kNone) {
    Fail(state, kFailListFile, ListRefusalNote(opening.refusal));
  }
  state.ListFile = std::move(opening.place);
  if (const auto kept = FindKeptCopy(state.ListFile, state.environment.dirFd)) {
    Fail(state, kFailListFile,
         "Eine vollstaendige Kopie liegt noch in " + *kept +
             "; die Liste ist vielleicht beschaedigt.");
  }
}

/// Creates the log named `name` in place of any earlier one; an empty name
/// writes it to standard output, as the shell left it: never emptied nor
/// moved, since the shell already chose between truncating and appending.
void OpenDupeLog(RunState& state, const std::string& name) {
  File log;
  if (name.empty()) {
    log = DuplicateDescriptor(state.environment.stdoutFd);
    if (log.is_open() && IsPseudoFile(log)) Fail(state, kFailDupeLog, kPseudoFileNote);
    if (log.is_open() && IsRunFile(state, log)) log.CloseQuietly();
  } else {
    LogOpening opening = OpenLog(state.environment.dirFd, name);
    if (opening.refusal == LogRefusal::kForeignLink) Fail(state, kFailDupeLog, kForeignLinkNote);
    if (opening.refusal == LogRefusal::kPseudoFile) Fail(state, kFailDupeLog, kPseudoFileNote);
    log = std::move(opening.file);
    if (log.is_open() && IsRunFile(state, log)) log.CloseQuietly();
    if (log.is_open() && !EmptyIfRegular(log)) log.CloseQuietly();
  }
  if (!log.is_open()) Fail(state, kFailDupeLog);
  state.dupeLog.reset();
  state.DupeLogFile.CloseQuietly();
  state.DupeLogFile = std::move(log);
  state.dupeLog = OpenLogSink(state, name.empty());
  state.dupeLogOpen = true;
}

/// Opens one of the two temporary files, refusing the list file itself;
/// fails with `code` when it cannot.
RecordFile OpenTemporary(RunState& state, const char* name, bool lock, FailCode code) {
  ScratchOpening opened = OpenScratchFile(state.environment.dirFd, name, lock);
  if (opened.error == ENOLCK) Fail(state, code, kNoLocksNote);
  if (lock && opened.error == EWOULDBLOCK) Fail(state, code, kBusyDirectoryNote);
  File& file = opened.file;
  if (!file.is_open() || IdOf(file) == IdOf(state.ListFile.file) || !EmptyIfRegular(file)) {
    Fail(state, code);
  }
  return RecordFile(std::move(file));
}

}  // namespace

void ParseCommandLine(RunState& state) {
  state.dupeLogOpen = false;
  state.chaosMode = false;
  if (state.arguments.empty()) ShowUsage(state);

  // The list's name is looked up once, here: the rewrite goes to the file
  // that was read, whatever its name or links come to mean meanwhile.
  OpenListFile(state);

  // The lock on the index file keeps a second run in this directory away
  // from both temporary files for as long as this one lasts.
  state.IndexFile = OpenTemporary(state, kIndexFileName, /*lock=*/true, kFailIndexFile);
  state.SortedFile = OpenTemporary(state, kSortedFileName, /*lock=*/false, kFailSortedFile);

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
