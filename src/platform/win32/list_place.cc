#include "platform/list_place.h"

#include <cstdint>

#include "platform/win32/file_snapshot.h"
#include "platform/win32/path_walk.h"
#include "platform/win32/paths.h"
#include "platform/win32/run_lock.h"
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

// A list replaced between its opening and its lock is opened again.
constexpr int kOpenAttempts = 3;

// Others may read the list, and the new list may take its name, but nobody
// may write it while the run holds it: the copy in place cannot lose a write.
constexpr DWORD kListShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

timespec FromFileTime(std::int64_t ticks) {
  // FILETIME counts 100 ns steps.
  timespec time{};
  time.tv_sec = static_cast<time_t>(ticks / 10'000'000);
  time.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
  return time;
}

std::optional<FileSnapshot> SnapshotOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!win.getFileInformation(handle, &info) ||
      !win.getFileInformationEx(handle, FileBasicInfo, &times, sizeof times)) {
    return std::nullopt;
  }
  FileSnapshot snapshot;
  snapshot.id = FileId{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  snapshot.size = static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  snapshot.mtime = FromFileTime(times.LastWriteTime.QuadPart);
  snapshot.ctime = FromFileTime(times.ChangeTime.QuadPart);
  return snapshot;
}

/// What `name` in `directory` is now, looked at as itself.
std::optional<FileSnapshot> SnapshotOfName(const File& directory, const std::string& name) {
  const HANDLE handle = win.createFile(
      PathAt(directory.fd(), name).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto snapshot = SnapshotOfHandle(handle);
  CloseHandle(handle);
  return snapshot;
}

ListRefusal RefusalOf(RunLock lock) {
  switch (lock) {
    case RunLock::kTaken:
      return ListRefusal::kNone;
    case RunLock::kHeld:
      return ListRefusal::kBusy;
    case RunLock::kUnsupported:
      return ListRefusal::kNoLocks;
    case RunLock::kFailed:
      break;
  }
  return ListRefusal::kUnopenable;
}

/// The list's name as the directory spells it, where it differs from
/// `name` only in case: the new files' names are stamped with it, whichever
/// way the user wrote it.
std::string NameAsStored(HANDLE list, const std::string& name) {
  const std::wstring path = FinalPathOf(list);
  const std::size_t slash = path.find_last_of(L'\\');
  const std::wstring stored = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::wstring typed = Utf8ToWide(name);
  if (CompareStringOrdinal(stored.c_str(), static_cast<int>(stored.size()), typed.c_str(),
                           static_cast<int>(typed.size()), TRUE) != CSTR_EQUAL) {
    return name;
  }
  return WideToUtf8(stored);
}

/// One attempt at OpenList; kBusy with `replaced` set when the name led
/// elsewhere once the file was locked.
ListOpening OpenOnce(int dirFd, const std::string& name, bool& replaced) {
  ListOpening opening;
  const auto refuse = [&opening](ListRefusal why) {
    opening.place = ListPlace();
    opening.refusal = why;
    return std::move(opening);
  };
  PathWalk walk = WalkPath(
      dirFd, name,
      {.access = GENERIC_READ | GENERIC_WRITE, .share = kListShare, .readOnlyFallback = true});
  if (walk.foreignLink) return refuse(ListRefusal::kForeignLink);
  // Another run holds the list open for writing, or another program does.
  if (walk.error == ERROR_SHARING_VIOLATION && walk.directory.is_open()) {
    const bool run = HeldByAnotherRun(PathAt(walk.directory.fd(), walk.name));
    return refuse(run ? ListRefusal::kBusy : ListRefusal::kUnopenable);
  }
  if (!walk.file.is_open()) return refuse(ListRefusal::kUnopenable);
  const HANDLE handle = HandleOf(walk.file.fd());
  if (!IsPlainFile(handle)) return refuse(ListRefusal::kUnopenable);
  // Windows refuses to write a read-only file, but not every system that
  // runs Windows programs does.
  FILE_BASIC_INFO basic{};
  if (walk.writeError == 0 &&
      win.getFileInformationEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    walk.writeError = ERROR_ACCESS_DENIED;
  }
  if (const ListRefusal locked = RefusalOf(TakeRunLock(handle, walk.writeError == 0));
      locked != ListRefusal::kNone) {
    return refuse(locked);
  }
  // The lock counts only for the file the name leads to now.
  const auto asRead = SnapshotOfHandle(handle);
  const auto now = SnapshotOfName(walk.directory, walk.name);
  if (!asRead) return refuse(ListRefusal::kUnopenable);
  if (!now || now->id != asRead->id) {
    replaced = true;
    return refuse(ListRefusal::kBusy);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win.getFileInformation(handle, &info)) return refuse(ListRefusal::kUnopenable);
  if (walk.directoryShared && info.nNumberOfLinks > 1) return refuse(ListRefusal::kHardLinks);

  ListPlace& place = opening.place;
  place.name = NameAsStored(handle, walk.name);
  place.file = std::move(walk.file);
  place.directory = std::move(walk.directory);
  place.directoryPath = std::move(walk.directoryPath);
  place.directoryShared = walk.directoryShared;
  place.writeError = static_cast<int>(walk.writeError);
  place.asRead = *asRead;
  return opening;
}

}  // namespace

std::optional<FileSnapshot> SnapshotOf(const File& file) {
  if (!file.is_open()) return std::nullopt;
  return SnapshotOfHandle(HandleOf(file.fd()));
}

ListOpening OpenList(int dirFd, const std::string& name) {
  ListOpening opening;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    opening = OpenOnce(dirFd, name, replaced);
    if (!replaced) return opening;
  }
  opening.refusal = ListRefusal::kUnopenable;
  return opening;
}

bool StillAsRead(const ListPlace& place) {
  const auto now = SnapshotOfName(place.directory, place.name);
  return now && place.asRead.SameContent(*now);
}

}  // namespace vukro
