#include "platform/win32/run_lock.h"

#include "platform/win32/paths.h"
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

// The locked byte: far beyond the end of any file a list can have.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

}  // namespace

RunLock TakeRunLock(HANDLE handle, bool exclusive) {
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (win.lockFileEx(handle, flags, 0, 1, 0, &at)) return RunLock::kTaken;
  switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return RunLock::kHeld;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return RunLock::kUnsupported;
    default:
      return RunLock::kFailed;
  }
}

bool HeldByAnotherRun(const std::wstring& path) {
  // Reading only and sharing everything: this opening conflicts with no run.
  const HANDLE probe = win.createFile(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const bool held = TakeRunLock(probe, true) == RunLock::kHeld;
  win.closeHandle(probe);
  return held;
}

}  // namespace vukro
