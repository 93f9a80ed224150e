#include "platform/atomic_replace.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/files.h"
#include "platform/new_file_names.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/win32/file_snapshot.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"
#include "platform/win32/windows_error_number.h"

namespace vukro {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr int kNameAttempts = 100;

// The new file is read, written, renamed and deleted through its handle;
// others may not open it, but a break's clean-up may remove it by name.
constexpr DWORD kNewFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kNewFileShare = FILE_SHARE_DELETE;

// The attributes the new list takes over from the old one, where Windows
// does not carry them itself. Read-only lists are refused before anything
// is written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/// `name` in `directory` as messages show it: the name alone for the
/// working directory.
std::string JoinForMessage(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  if (directory.ends_with('\\') || directory.ends_with('/')) return directory + name;
  return directory + "\\" + name;
}

/// What `name` in `dirFd` leads to now, looked at as itself; nothing, and
/// why in `error`, when it leads nowhere.
std::optional<FileId> IdOfName(int dirFd, const std::string& name, DWORD& error) {
  const HANDLE handle = win.createFile(
      PathAt(dirFd, name).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const File file(AdoptHandle(handle));
  return IdOf(file);
}

/// Marks the file behind `handle` (opened with DELETE) for removal, which
/// happens once it is closed; whatever name it has by then.
bool DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return win.setFileInformation(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

/// Writes a directory's entries to the disk: the name just given to a file
/// in it must survive a crash before anything depends on it.
void SyncDirectory(int dirFd, Here where) {
  // Flushing needs the right to add files, which the name just made shows.
  const HANDLE handle =
      win.createFile(PathAt(dirFd, ".").c_str(), FILE_ADD_FILE | SYNCHRONIZE, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowWinError(GetLastError(), where);
  const File directory(AdoptHandle(handle));
  if (win.flushFileBuffers(handle)) return;
  // Some file systems cannot flush a directory; their names are as safe as
  // they get.
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_PARAMETER &&
      error != ERROR_NOT_SUPPORTED && error != ERROR_WRITE_PROTECT) {
    ThrowWinError(error, where);
  }
}

/// The files in `dirFd` whose names `wanted` accepts; no directories.
std::vector<std::string> NamesIn(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(PathAt(dirFd, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string name = WideToUtf8(found.cFileName);
    if (wanted(name)) names.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

/// Opens `name` as itself, shared with nobody: it opens only when no
/// living run holds it (a run holds its new file open from start to end).
/// Closed as well when it is no plain file with this one name.
File OpenAbandoned(int dirFd, const std::string& name, DWORD access) {
  const HANDLE handle =
      win.createFile(PathAt(dirFd, name).c_str(), access | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  File file(AdoptHandle(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.is_open() || !IsPlainFile(handle) || !win.getFileInformation(handle, &info) ||
      info.nNumberOfLinks != 1) {
    return File();
  }
  return file;
}

/// What can be known about a replacement before the passes.
ReplaceFacts FactsAtStart(const ListPlace& place) {
  ReplaceFacts facts;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win.getFileInformation(HandleOf(place.file.fd()), &info)) {
    facts.directoryWritable = false;
    return facts;
  }
  // A replacement would leave the other names with the old list.
  facts.extraLinks = info.nNumberOfLinks != 1;
  return facts;
}

}  // namespace

void RemoveLeftovers(int dirFd, const std::string& listName) {
  const std::string prefix = NewFilePrefix(listName);
  for (const std::string& name :
       NamesIn(dirFd, [&](std::string_view entry) { return entry.starts_with(prefix); })) {
    const File file = OpenAbandoned(dirFd, name, DELETE | FILE_READ_ATTRIBUTES);
    if (file.is_open()) DeleteThroughHandle(HandleOf(file.fd()));
  }
}

std::optional<std::string> FindKeptCopy(const ListPlace& place, int workDirFd) {
  const struct {
    int fd;
    std::string path;
  } places[] = {{workDirFd, "."}, {place.directory.fd(), place.directoryPath}};
  for (const auto& where : places) {
    for (const std::string& name : NamesIn(
             where.fd, [&](std::string_view entry) { return IsKeptCopyName(entry, place.name); })) {
      const File file = OpenAbandoned(where.fd, name, GENERIC_READ);
      if (file.is_open() && OwnedByTrustedAccount(HandleOf(file.fd()))) {
        return JoinForMessage(where.path, name);
      }
    }
  }
  return std::nullopt;
}

// On Windows the new file always has a name: `.vukro-<stamp>-<pid>` beside
// the list, or in the working directory where the list is copied over in
// place.
FileReplacement::FileReplacement(ListPlace& place, int workDirFd, Here where) : place_(place) {
  // A list the user may not write (read-only among them) is refused before
  // any pass.
  if (place.writeError != 0) ThrowWinError(static_cast<DWORD>(place.writeError), where);

  facts_ = FactsAtStart(place);
  way_ = DecideReplaceWay(facts_);
  RemoveLeftovers(place.directory.fd(), place.name);
  RemoveLeftovers(workDirFd, place.name);
  const auto placeNewFile = [&] {
    const bool rename = way_ == ReplaceWay::kRename;
    newDirFd_ = rename ? place.directory.fd() : workDirFd;
    newDirPath_ = rename ? place.directoryPath : std::string();
  };
  placeNewFile();
  try {
    CreateNewFile(where);
  } catch (const IoError& error) {
    if (way_ != ReplaceWay::kRename || error.apiCode() != ERROR_ACCESS_DENIED) throw;
    // No new names beside the list: it is copied over in place.
    facts_.directoryWritable = false;
    way_ = DecideReplaceWay(facts_);
    placeNewFile();
    CreateNewFile(where);
  }
}

FileReplacement::~FileReplacement() {
  ForgetBreakLeftover();
  if (!newName_.empty() && !keep_ && file_.is_open()) DeleteThroughHandle(HandleOf(file_.fd()));
  file_.CloseQuietly();
}

void FileReplacement::CreateNewFile(Here where) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NewFileName(place_.name, static_cast<long>(GetCurrentProcessId()), attempt);
    // A fresh file only, never a link or an existing name.
    const HANDLE handle =
        win.createFile(PathAt(newDirFd_, name).c_str(), kNewFileAccess, kNewFileShare, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      ThrowWinError(error, where);
    }
    file_ = File(AdoptHandle(handle));
    if (!file_.is_open()) ThrowWinError(ERROR_TOO_MANY_OPEN_FILES, where);
    newName_ = std::move(name);
    SetBreakLeftover(newDirFd_, newName_.c_str());
    return;
  }
  ThrowWinError(ERROR_FILE_EXISTS, where);
}

void FileReplacement::CarryMetadata(Here where) {
  // ReplaceFileW keeps the list's security, streams and attributes; the
  // attributes are set here too, for systems whose ReplaceFileW does not.
  FILE_BASIC_INFO list{};
  if (!win.getFileInformationEx(HandleOf(place_.file.fd()), FileBasicInfo, &list, sizeof list)) {
    ThrowWinError(GetLastError(), where);
  }
  const DWORD wanted = list.FileAttributes & kKeptAttributes;
  if (wanted == 0) return;
  FILE_BASIC_INFO fresh{};
  fresh.FileAttributes = wanted;  // the times stay as they are
  if (!win.setFileInformation(HandleOf(file_.fd()), FileBasicInfo, &fresh, sizeof fresh)) {
    ThrowWinError(GetLastError(), where);
  }
}

CommitOutcome FileReplacement::Commit(Here where) {
  // Before anything else is done with the list: it must still be the file
  // that was read, as it was read.
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  if (way_ == ReplaceWay::kRename) CarryMetadata(where);
  file_.Sync(where);
  if (!StillAsRead(place_)) return CommitOutcome::kListChanged;
  if (way_ == ReplaceWay::kRename) {
    if (RenameIntoPlace(where)) return CommitOutcome::kReplaced;
    // Refused after all: the new file is complete, and serves for an
    // in-place copy.
    facts_.renameRefused = true;
    way_ = DecideReplaceWay(facts_);
  }
  return CopyInPlace(where);
}

bool FileReplacement::RenameIntoPlace(Here where) {
  const std::optional<FileId> id = IdOf(file_);
  const std::wstring list = PathAt(place_.directory.fd(), place_.name);
  const std::wstring fresh = PathAt(newDirFd_, newName_);
  // ReplaceFileW opens the new file for itself alone.
  file_.Close(where);
  if (win.replaceFile(list.c_str(), fresh.c_str(), nullptr, 0, nullptr, nullptr)) {
    ForgetBreakLeftover();
    newName_.clear();
    // The new name's entry goes to the disk as far as Windows lets it.
    try {
      SyncDirectory(place_.directory.fd(), where);
    } catch (const IoError&) {
    }
    return true;
  }
  const DWORD error = GetLastError();
  // The new file again, if it is still this run's.
  const HANDLE handle = win.createFile(fresh.c_str(), kNewFileAccess, kNewFileShare, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) file_ = File(AdoptHandle(handle));
  if (!file_.is_open() || IdOf(file_) != id) {
    file_.CloseQuietly();
    ForgetBreakLeftover();
    newName_.clear();
    ThrowWinError(error, where);
  }
  DWORD lookError = 0;
  const std::optional<FileId> now = IdOfName(place_.directory.fd(), place_.name, lookError);
  // Refused with the list left as it was: copied in place instead.
  if (now == place_.asRead.id) return false;
  if (!now && lookError == ERROR_FILE_NOT_FOUND) {
    // The list was moved away, but the new one did not take its name: it
    // goes there once more, or is kept for the user.
    if (win.moveFile(fresh.c_str(), list.c_str(), MOVEFILE_WRITE_THROUGH)) {
      ForgetBreakLeftover();
      newName_.clear();
      return true;
    }
    const DWORD moveError = GetLastError();
    const IoError cause(IoErrorNumberFromWindowsError(moveError), static_cast<int>(moveError),
                        IoLocation::From(where));
    KeepNewFile(where);
    throw PartialRewrite(cause, keptPath_);
  }
  // Somebody else's file has the list's name now: it stays.
  ThrowWinError(error, where);
}

void FileReplacement::KeepNewFile(Here where) {
  ForgetBreakLeftover();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string kept = KeptCopyName(place_.name, static_cast<long>(GetCurrentProcessId()), attempt);
    // Renamed through its handle, so that it is this file that gets the name.
    std::wstring target = PathAt(newDirFd_, kept);
    if (target.starts_with(L"\\\\?\\")) target[1] = L'?';  // the system's own form
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, target.data(), bytes);
    if (!win.setFileInformation(HandleOf(file_.fd()), FileRenameInfo, rename,
                                static_cast<DWORD>(buffer.size()))) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      ThrowWinError(error, where);
    }
    newName_ = std::move(kept);
    keep_ = true;
    keptPath_ = JoinForMessage(newDirPath_, newName_);
    return;
  }
  ThrowWinError(ERROR_FILE_EXISTS, where);
}

void FileReplacement::DropKeptFile() {
  DeleteThroughHandle(HandleOf(file_.fd()));
  newName_.clear();
  keep_ = false;
}

CommitOutcome FileReplacement::CopyInPlace(Here where) {
  // The complete new list gets a name, on the disk, before the first byte of
  // the list is overwritten, so that it outlives whatever happens to the copy.
  KeepNewFile(where);
  try {
    SyncDirectory(newDirFd_, where);
  } catch (const IoError&) {
    DropKeptFile();
    throw;
  }
  HoldBreaks();
  if (!StillAsRead(place_)) {
    DropKeptFile();
    ReleaseBreaks();
    return CommitOutcome::kListChanged;
  }
  // Nobody else can write the list: the run's handle of it shares no
  // writing. What the checks below find is what slipped past that.
  try {
    const auto before = SnapshotOf(place_.file);
    if (!before) ThrowWinError(GetLastError(), where);
    const off_t size = file_.Size(where);
    std::vector<char> chunk(kCopyChunk);
    for (off_t at = 0; at < size;) {
      const std::size_t got = file_.ReadAt(chunk.data(), chunk.size(), at, where);
      if (got == 0) ThrowIoNumber(kShortRead, where);
      place_.file.WriteAt(chunk.data(), got, at, where);
      at += static_cast<off_t>(got);
    }
    const auto copied = SnapshotOf(place_.file);
    const auto now = SnapshotOf(place_.file);
    if (!copied || !now) ThrowWinError(GetLastError(), where);
    // An append shows in the size, a later write in the change time.
    if (copied->size != std::max(before->size, size) || now->size != copied->size ||
        now->ctime.tv_sec != copied->ctime.tv_sec || now->ctime.tv_nsec != copied->ctime.tv_nsec) {
      return CommitOutcome::kChangedDuringCopy;
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!win.setFileInformation(HandleOf(place_.file.fd()), FileEndOfFileInfo, &end, sizeof end)) {
      ThrowWinError(GetLastError(), where);
    }
    place_.file.Sync(where);
  } catch (const IoError& error) {
    throw PartialRewrite(error, keptPath_);
  }
  // The list is whole again: its kept copy goes while a break is still
  // held off, since a break at the end of the hold ends the run at once.
  DropKeptFile();
  ReleaseBreaks();
  return CommitOutcome::kReplaced;
}

}  // namespace vukro
