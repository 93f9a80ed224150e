#pragma once

#include <windows.h>

#include <string>

namespace vukro {

/// How taking the run lock on a list went.
enum class RunLock {
  kTaken,        ///< this run holds the list now
  kHeld,         ///< another run holds it
  kUnsupported,  ///< the file system cannot lock
  kFailed,       ///< anything else
};

/// Locks the list `handle` against every other run, by any name, until the
/// handle is closed: a byte range beyond the end of any file, which nobody
/// reads or writes (Windows locks are binding). `exclusive` for a list the
/// run may write; a list it may only read is shared with other such runs.
RunLock TakeRunLock(HANDLE handle, bool exclusive);

/// True when another run holds the run lock on the list at `path`, which
/// another program may hold open for writing meanwhile.
bool HeldByAnotherRun(const std::wstring& path);

}  // namespace vukro
