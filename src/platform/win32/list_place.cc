/*
 * Gives the Windows answers about the list file: why its opening failed, whether it may be
 * written, whether its lock was had and how its name is stored. RefusalOfUnopenedList works from a
 * failed walk, while the others need the list's open handle.
 */
#include "platform/list_place_system.h"
#include "platform/win32/paths.h"
#include "platform/win32/run_lock.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {

ListRefusal RefusalOfUnopenedList(const PathWalk& walk) {
  // Another run holds the list open for writing, or another program does.
  if (!IsWinError(walk.error, ERROR_SHARING_VIOLATION) || !walk.directory.is_open()) {
    // Only a sharing violation can point to another run, and the lock check needs the held
    // directory to build the name's path.
    return ListRefusal::kUnopenable;
  }
  const bool run = HeldByAnotherRun(PathAt(walk.directory.fd(), walk.name));
  return run ? ListRefusal::kBusy : ListRefusal::kUnopenable;
}

bool ReadyList(PathWalk& walk) {
  // Windows refuses to write a read-only file, but not every system that
  // runs Windows programs does.
  FILE_BASIC_INFO basic{};
  // An earlier writeError is kept, and unreadable attributes change nothing.
  if (!walk.writeError &&
      win.getFileInformationEx(HandleOf(walk.file.fd()), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    walk.writeError = WinError(ERROR_ACCESS_DENIED);
  }
  return true;
}

ListLock LockList(const File& list, bool writable) {
  switch (TakeRunLock(HandleOf(list.fd()), writable)) {
    case RunLock::kTaken:
      return {};
    case RunLock::kHeld:
      return {ListRefusal::kBusy};
    case RunLock::kUnsupported:
      return {ListRefusal::kNoLocks};
    case RunLock::kFailed:
      break;
  }
  return {ListRefusal::kUnopenable};
}

std::string NameAsStored(const File& list, const std::string& name) {
  const std::wstring path = FinalPathOf(HandleOf(list.fd()));
  const std::size_t slash = path.find_last_of(L'\\');
  const std::wstring stored = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::wstring typed = Utf8ToWide(name);
  if (CompareStringOrdinal(stored.c_str(), static_cast<int>(stored.size()), typed.c_str(),
                           static_cast<int>(typed.size()), TRUE) != CSTR_EQUAL) {
    return name;
  }
  return WideToUtf8(stored);
}

}  // namespace vukro
