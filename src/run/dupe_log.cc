#include "run/dupe_log.h"

#include <algorithm>

#include "platform/files.h"
#include "run/failure.h"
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

/// The log `name` opened, or a closed file; the refusals that have a note
/// of their own end the run here.
File OpenLogFile(RunState& state, const std::string& name) {
  LogOpening opening;
  if (name.empty()) {
    opening.file = DuplicateDescriptor(state.environment.stdoutFd);
    if (opening.file.is_open() && IsPseudoFile(opening.file)) {
      opening.refusal = WalkRefusal::kPseudoFile;
    }
  } else {
    opening = OpenLog(state.environment.dirFd, name);
  }
  if (const std::string_view note = LogRefusalNote(opening.refusal); !note.empty()) {
    Fail(state, kFailDupeLog, note);
  }
  File& log = opening.file;
  if (log.is_open() && IsRunFile(state, log)) log.CloseQuietly();
  // Standard output is as the shell opened it, appended to or emptied.
  if (!name.empty() && log.is_open() && !EmptyIfRegular(log)) log.CloseQuietly();
  return std::move(log);
}

}  // namespace

void OpenDupeLog(RunState& state, const std::string& name) {
  File log = OpenLogFile(state, name);
  if (!log.is_open()) Fail(state, kFailDupeLog);
  state.dupeLog = nullptr;
  state.writtenLog.reset();
  state.shownLog.reset();
  state.DupeLogFile.CloseQuietly();
  state.DupeLogFile = std::move(log);
  // Written past the console, the lines would land wherever the terminal's
  // cursor stood and be drawn over by the next picture of the cells.
  const TerminalSession* terminal = state.environment.terminal;
  if (name.empty() && terminal != nullptr && terminal->Shows(state.environment.stdoutFd)) {
    state.dupeLog = &state.shownLog.emplace(state.console);
  } else {
    state.dupeLog = &state.writtenLog.emplace(state.DupeLogFile);
  }
}

int EndRow(const RunState& state) {
  if (!state.shownLog) return kRowBelowFrame;
  return std::max(kRowBelowFrame, state.shownLog->rowBelowLines());
}

}  // namespace vukro
