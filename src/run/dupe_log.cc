#include "run/dupe_log.h"

#include <algorithm>

#include "platform/files.h"
#include "run/refusal_notes.h"
#include "screen/title_screen.h"

namespace vukro {
namespace {

/// True when `file` is the list or one of the temporary files, by whatever
/// name or descriptor it was reached: writing a log there would destroy
/// what the run still needs.
bool IsRunFile(RunState& state, const File& file) {
  const auto id = IdOf(file);
  return id == IdOf(state.ListFile.file) || id == IdOf(state.IndexFile.file()) ||
         id == IdOf(state.SortedFile.file());
}

/// The log `name` opened, emptied unless it is standard output; closed when
/// it is no file for a log, and left alone where refused with a note.
LogOpening OpenLogFile(RunState& state, const std::string& name) {
  LogOpening opening;
  if (name.empty()) {
    opening.file = DuplicateDescriptor(state.environment.stdoutFd);
    if (opening.file.is_open() && IsPseudoFile(opening.file)) {
      opening.refusal = WalkRefusal::kPseudoFile;
    }
  } else {
    opening = OpenLog(state.environment.dirFd, name);
  }
  if (!LogRefusalNote(opening.refusal).empty()) return opening;
  File& log = opening.file;
  if (log.is_open() && IsRunFile(state, log)) log.CloseQuietly();
  // Standard output is as the shell opened it, appended to or emptied.
  if (!name.empty() && log.is_open() && !EmptyIfRegular(log)) log.CloseQuietly();
  return opening;
}

}  // namespace

std::optional<FailReason> OpenDupeLog(RunState& state, const std::string& name) {
  LogOpening opening = OpenLogFile(state, name);
  const std::string_view note = LogRefusalNote(opening.refusal);
  if (!note.empty() || !opening.file.is_open()) return FailReason{kFailDupeLog, std::string(note)};
  state.dupeLog = nullptr;
  state.writtenLog.reset();
  state.shownLog.reset();
  state.DupeLogFile.CloseQuietly();
  state.DupeLogFile = std::move(opening.file);
  // Written past the console, the lines would land wherever the terminal's
  // cursor stood and be drawn over by the next picture of the cells.
  const TerminalSession* terminal = state.environment.terminal;
  if (name.empty() && terminal != nullptr && terminal->Shows(state.environment.stdoutFd)) {
    state.dupeLog = &state.shownLog.emplace(state.console);
  } else {
    state.dupeLog = &state.writtenLog.emplace(state.DupeLogFile);
  }
  return std::nullopt;
}

int EndRow(const RunState& state) {
  if (!state.shownLog) return kRowBelowFrame;
  return std::max(kRowBelowFrame, state.shownLog->rowBelowLines());
}

}  // namespace vukro
