// How a walk talks to Windows: directories held open so that nobody can
// rename or remove them, names looked at as themselves by their full path,
// links and junctions read from their reparse data.
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/path_walk_system.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

// How a directory on the way is held: listed, passed and looked at, and
// neither renamed nor removed by anybody while it is held.
constexpr DWORD kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The reparse data of symbolic links and junctions, which the SDK keeps in
// a driver header.
struct ReparseData {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
};
constexpr ULONG kSymlinkRelative = 1;

/// Closes a handle when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const { win.closeHandle(handle); }
};
/// An open handle, or nothing.
using Handle = std::unique_ptr<void, HandleCloser>;

/// Opens `path` as itself (a link as the link) for a look at what it is,
/// with its owner readable where this user may read it; nothing, and why in
/// `error`, when it cannot be opened.
Handle LookAsItself(const std::wstring& path, std::error_code& error) {
  constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = win.createFile(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                 kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = win.createFile(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  }
  error = handle == INVALID_HANDLE_VALUE ? LastSystemError() : std::error_code();
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

/// Opens the directory `path` to hold it; `follow` lets Windows follow a
/// link there. Closed when it is no directory or, unfollowed, a link.
File OpenDirectory(const std::wstring& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = win.createFile(path.c_str(), kDirectoryAccess, kDirectoryShare, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = win.createFile(path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            kDirectoryShare, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return File();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!win.getFileInformationEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (!follow && IsLink(handle))) {
    win.closeHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return File();
  }
  return File(AdoptHandle(handle));
}

/// The path a symbolic link or junction leads to, as written in it: a
/// LongPath, or a path relative to the link's directory. Nothing for other
/// kinds of links.
std::optional<std::wstring> LinkTarget(HANDLE link) {
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!win.deviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &size, nullptr) ||
      size < sizeof(ReparseData)) {
    return std::nullopt;
  }
  ReparseData data{};
  std::memcpy(&data, buffer.data(), sizeof data);
  std::size_t names = sizeof data;
  ULONG flags = 0;
  if (data.tag == IO_REPARSE_TAG_SYMLINK) {
    if (size < names + sizeof flags) return std::nullopt;
    std::memcpy(&flags, buffer.data() + names, sizeof flags);
    names += sizeof flags;
  } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  if (names + data.substituteOffset + data.substituteLength > size) return std::nullopt;
  std::wstring target(data.substituteLength / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + names + data.substituteOffset, data.substituteLength);
  if (target.empty()) return std::nullopt;
  if (data.tag == IO_REPARSE_TAG_SYMLINK && (flags & kSymlinkRelative) != 0) return target;
  // "\??\C:\x" is the system's own form of "\\?\C:\x".
  if (target.starts_with(L"\\??\\")) target[1] = L'\\';
  return LongPath(target);
}

/// The directory that holds `longPath`; the root for the root.
std::wstring ParentOf(const std::wstring& longPath) {
  SplitPath split = SplitLongPath(longPath);
  if (!split.names.empty()) split.names.pop_back();
  std::wstring parent = split.root;
  for (const std::wstring& name : split.names) {
    if (!parent.ends_with(L'\\')) parent += L'\\';
    parent += name;
  }
  return parent;
}

/// The directory part of `path` as written, for messages: "." for none.
std::string WrittenDirectory(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return std::string(path.substr(0, slash + 1));
  return std::string(path.substr(0, slash));
}

DWORD AccessOf(FileAccess access) {
  if (access == FileAccess::kReadWrite) return GENERIC_READ | GENERIC_WRITE;
  return access == FileAccess::kWrite ? GENERIC_WRITE : GENERIC_READ;
}

/// What others may do with the last name's file while it is open: read it,
/// and, where it may be replaced, take its name. Nobody else writes it.
DWORD ShareOf(const FinalOpening& final) {
  return FILE_SHARE_READ | (final.renamable ? FILE_SHARE_DELETE : 0);
}

/// The error of the last failure, or of `handle` given to the C runtime as
/// `file`; none when `file` is open.
std::error_code Adopt(HANDLE handle, File& file) {
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  file = File(AdoptHandle(handle));
  return file.is_open() ? std::error_code() : WinError(ERROR_TOO_MANY_OPEN_FILES);
}

// In the order of WalkErrors.
const WalkErrors kWalkErrors{WinError(ERROR_FILE_NOT_FOUND), WinError(ERROR_ACCESS_DENIED),
                             WinError(ERROR_CANT_RESOLVE_FILENAME), WinError(ERROR_FILE_INVALID),
                             WinError(ERROR_ACCESS_DENIED)};

}  // namespace

struct WalkDirectory::State {
  File directory;
  std::optional<bool> shared;  // of `directory`, once asked
  Handle seen;                 // what the last Look found, open as itself
  Handle target;               // what LookAtTarget found
  bool linkFollowed = false;

  /// The full path of `name` in the directory.
  std::wstring PathOf(const std::string& name) const {
    const std::wstring here = FinalPathOf(HandleOf(directory.fd()));
    return here + (here.ends_with(L'\\') ? L"" : L"\\") + Utf8ToWide(name);
  }
  /// Holds `next` as the directory; the error of its opening, or none.
  std::error_code Hold(File next) {
    if (!next.is_open()) return LastSystemError();
    directory = std::move(next);
    shared.reset();
    return {};
  }
};

WalkDirectory::WalkDirectory() : state_(std::make_unique<State>()) {}
WalkDirectory::~WalkDirectory() = default;

bool WalkDirectory::Begin(int startDirFd, std::string_view path, const FinalOpening& final,
                          PathWalk& walk, PathSteps& steps) {
  const std::wstring start = PathAt(startDirFd, path);
  if (!IsDevicePath(start)) {
    steps = Split(WideToUtf8(start));
    return true;
  }
  // NUL, CON and the like: no directory, nothing planted. A device is
  // written to (a log), never read as a file.
  if (final.access != FileAccess::kWrite) {
    walk.error = WinError(ERROR_ACCESS_DENIED);
    return false;
  }
  walk.error =
      Adopt(win.createFile(start.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr),
            walk.file);
  return false;
}

PathSteps WalkDirectory::Split(std::string_view path) const {
  const std::wstring wide = Utf8ToWide(path);
  PathSteps steps;
  std::vector<std::wstring> names;
  if (IsAbsolutePath(wide)) {
    SplitPath split = SplitLongPath(LongPath(wide));
    steps.root = WideToUtf8(split.root);
    names = std::move(split.names);
  } else {
    names = NamesOf(wide);
  }
  for (const std::wstring& name : names) steps.names.push_back(WideToUtf8(name));
  return steps;
}

std::error_code WalkDirectory::EnterRoot(const std::string& root) {
  return state_->Hold(OpenDirectory(Utf8ToWide(root), false));
}

std::error_code WalkDirectory::Enter(const std::string& name, bool follow) {
  if (name == "." || name == "..") {
    const std::wstring here = FinalPathOf(HandleOf(state_->directory.fd()));
    return state_->Hold(OpenDirectory(name == "." ? here : ParentOf(here), false));
  }
  return state_->Hold(OpenDirectory(state_->PathOf(name), follow));
}

NameLook WalkDirectory::Look(const std::string& name) {
  NameLook look;
  state_->target.reset();
  state_->seen = LookAsItself(state_->PathOf(name), look.error);
  look.exists = state_->seen != nullptr;
  look.missing = IsWinError(look.error, ERROR_FILE_NOT_FOUND);
  look.link = look.exists && IsLink(state_->seen.get());
  return look;
}

std::optional<FileId> WalkDirectory::LookedId() const {
  if (state_->target) return IdOfHandle(state_->target.get());
  return state_->seen ? IdOfHandle(state_->seen.get()) : std::nullopt;
}

LinkFollowing WalkDirectory::FollowLink(const std::string& /*name*/) {
  LinkFollowing following;
  state_->linkFollowed = true;
  if (const auto target = LinkTarget(state_->seen.get())) {
    following.kind = LinkFollowing::kTarget;
    following.target = WideToUtf8(*target);
    return following;
  }
  // A kind of link the program cannot read: Windows follows it.
  following.kind = LinkFollowing::kBySystem;
  return following;
}

bool WalkDirectory::Shared() {
  if (!state_->shared) state_->shared = IsSharedDirectory(HandleOf(state_->directory.fd()));
  return *state_->shared;
}

std::error_code WalkDirectory::Create(const std::string& name, const FinalOpening& final,
                                      File& file) {
  return Adopt(
      win.createFile(state_->PathOf(name).c_str(), AccessOf(final.access), ShareOf(final), nullptr,
                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      file);
}

TargetLook WalkDirectory::LookAtTarget(const std::string& name, bool follow) {
  State& state = *state_;
  TargetLook look;
  if (follow) {
    const HANDLE handle = win.createFile(
        state.PathOf(name).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, kShareAll,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      look.error = LastSystemError();
      return look;
    }
    state.target = Handle(handle);
  } else {
    state.target = std::move(state.seen);
  }
  const HANDLE handle = state.target.get();
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = win.getFileInformation(handle, &info);
  // A directory opens as no file, as Windows says when asked to.
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    look.error = WinError(ERROR_ACCESS_DENIED);
    return look;
  }
  look.regular = IsPlainFile(handle);
  look.oneName = known && info.nNumberOfLinks == 1;
  // Only the user's own: whoever may change the directory may have moved
  // any file there that he may rename elsewhere, whoever it belongs to.
  look.trusted = OwnedByRunningUser(handle);
  return look;
}

std::error_code WalkDirectory::OpenTarget(FileAccess access, const FinalOpening& final,
                                          File& file) {
  // The very file that was looked at, through its own handle: Windows looks
  // no name up again. (Wine does; the walk compares what was opened with
  // what was judged.)
  return Adopt(win.reOpenFile(state_->target.get(), AccessOf(access), ShareOf(final), 0), file);
}

bool WalkDirectory::RefusesWriting(std::error_code error) const {
  return IsWinError(error, ERROR_ACCESS_DENIED);
}

bool WalkDirectory::OnKernelFileSystem() { return IsPseudoFile(state_->directory); }

std::optional<FileId> WalkDirectory::OpenedId(const File& file) const { return IdOf(file); }

const WalkErrors& WalkDirectory::Errors() const { return kWalkErrors; }

std::string WalkDirectory::DirectoryPath(std::string_view path) const {
  if (!state_->linkFollowed) return WrittenDirectory(path);
  return WideToUtf8(DisplayPath(FinalPathOf(HandleOf(state_->directory.fd()))));
}

File WalkDirectory::TakeDirectory() { return std::move(state_->directory); }

}  // namespace vukro
