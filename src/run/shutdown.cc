#include "run/shutdown.h"

#include <optional>

#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/system_error.h"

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

}  // namespace

int Shutdown(RunState& state, int exitCode) {
  state.console.currentAttr = state.savedAttr;
  std::optional<IoError> logFailure;
  if (state.dupeLogOpen()) {
    try {
      state.dupeLog->Flush();
      state.DupeLogFile.Sync();
      state.DupeLogFile.Close();
    } catch (const IoError& error) {
      logFailure = error;
    }
  }
  state.ListFile.file.CloseQuietly();
  // Both names go while the lock on the index file is still held, the
  // locked one last: a run that starts meanwhile finds the index file still
  // taken, or neither name, never this run's sorted file alone.
  DeleteIfOpened(state, state.SortedFile, state.sortedFileName);
  DeleteIfOpened(state, state.IndexFile, state.indexFileName);
  state.SortedFile.file().CloseQuietly();
  state.IndexFile.file().CloseQuietly();
  if (logFailure) throw *logFailure;
  return exitCode;
}

}  // namespace vukro
