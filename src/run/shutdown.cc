#include "run/shutdown.h"

#include <optional>

#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/system_error.h"
#include "run/failure.h"

namespace vukro {
namespace {

/// Deletes a temporary file when this run opened it and its name still
/// leads to it: one that somebody removed already counts as deleted, and
/// one that somebody put in its place is not ours. A failing deletion is an
/// I/O error.
void DeleteIfOpened(RunState& state, RecordFile& file, const std::string& name) {
  if (!file.is_open() || name.empty()) return;
  if (const std::error_code error =
          RemoveIfStillLeadsTo(state.environment.dirFd, name.c_str(), file.file())) {
    ThrowSystemError(error);
  }
}

/// Writes out the log's last lines and closes it; the failure that leaves
/// them unwritten, if any.
std::optional<IoError> CloseDupeLog(RunState& state) {
  if (!state.dupeLogOpen()) return std::nullopt;
  try {
    state.dupeLog->Flush();
    state.DupeLogFile.Sync();
    state.DupeLogFile.Close();
  } catch (const IoError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

RunEnding Shutdown(RunState& state, int exitCode) {
  state.console.currentAttr = state.savedAttr;
  // Reported once the other files are closed and deleted.
  const std::optional<IoError> logFailure = CloseDupeLog(state);
  state.ListFile.file.CloseQuietly();
  try {
    // Both names go while the lock on the index file is still held, the
    // locked one last: a run that starts meanwhile finds the index file
    // still taken, or neither name, never this run's sorted file alone.
    DeleteIfOpened(state, state.SortedFile, state.sortedFileName);
    DeleteIfOpened(state, state.IndexFile, state.indexFileName);
  } catch (const IoError& error) {
    // The steps left are skipped: the report ends the run at once.
    return ReportIoError(state, error);
  }
  state.SortedFile.file().CloseQuietly();
  state.IndexFile.file().CloseQuietly();
  if (logFailure) return ReportIoError(state, *logFailure);
  return RunEnding{exitCode};
}

}  // namespace vukro
