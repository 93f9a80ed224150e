#include "platform/win32/path_walk.h"

#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

constexpr int kMaxLinks = 40;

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

/// One thing left to do in a walk.
struct Step {
  enum Kind {
    kName,  ///< go into, or open, `text`
    kRoot,  ///< start again at the root `text` (an absolute link target)
  } kind;
  std::wstring text;
};

/// An open handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  ~Handle() { Close(); }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  void Close() {
    if (is_open()) CloseHandle(Release());
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

/// Opens `path` as itself (a link as the link) for a look at what it is,
/// with its owner readable where this user may read it.
Handle Look(const std::wstring& path) {
  constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = win.createFile(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                 kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = win.createFile(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  }
  return Handle(handle);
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
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return File();
  }
  return File(AdoptHandle(handle));
}

std::optional<std::pair<DWORD, std::uint64_t>> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!win.getFileInformation(handle, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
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

/// Pushes the steps of `path`, last first, so that they are taken from the
/// back; counts its names.
void PushPath(std::vector<Step>& steps, int& names, const std::wstring& path) {
  const bool absolute = IsAbsolutePath(path);
  std::vector<std::wstring> parts;
  std::wstring root;
  if (absolute) {
    SplitPath split = SplitLongPath(LongPath(path));
    root = std::move(split.root);
    parts = std::move(split.names);
  } else {
    parts = NamesOf(path);
  }
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    steps.push_back({Step::kName, *part});
    ++names;
  }
  if (absolute) steps.push_back({Step::kRoot, root});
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

}  // namespace

PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final) {
  PathWalk walk;
  const auto fail = [&walk](DWORD error) {
    walk.file = File();
    walk.error = error;
    return std::move(walk);
  };
  if (path.empty()) return fail(ERROR_FILE_NOT_FOUND);
  const std::wstring start = PathAt(startDirFd, path);
  if (IsDevicePath(start)) {
    walk.device = true;
    walk.devicePath = start;
    return walk;
  }

  File directory;
  std::vector<Step> steps;
  int names = 0;  // kName steps still to take
  int links = 0;
  bool linkFollowed = false;
  std::optional<bool> shared;  // of `directory`, once asked
  const auto directoryShared = [&] {
    if (!shared) shared = IsSharedDirectory(HandleOf(directory.fd()));
    return *shared;
  };
  const auto enter = [&](File next) {
    directory = std::move(next);
    shared.reset();
    return directory.is_open();
  };
  PushPath(steps, names, start);

  while (!steps.empty()) {
    Step step = std::move(steps.back());
    steps.pop_back();
    if (step.kind == Step::kRoot) {
      if (!enter(OpenDirectory(step.text, false))) return fail(GetLastError());
      continue;
    }
    const bool last = --names == 0;
    const std::wstring here = FinalPathOf(HandleOf(directory.fd()));
    if (step.text == L"." || step.text == L"..") {
      if (last) return fail(ERROR_ACCESS_DENIED);
      const std::wstring next = step.text == L"." ? here : ParentOf(here);
      if (!enter(OpenDirectory(next, false))) return fail(GetLastError());
      continue;
    }
    const std::wstring name = here + (here.ends_with(L'\\') ? L"" : L"\\") + step.text;

    Handle seen = Look(name);
    const DWORD lookError = seen.is_open() ? 0 : GetLastError();
    if (!seen.is_open() && (lookError != ERROR_FILE_NOT_FOUND || !last || !final.create)) {
      return fail(lookError);
    }

    bool followBySystem = false;
    if (seen.is_open() && IsLink(seen.get())) {
      if (++links > kMaxLinks) return fail(ERROR_CANT_RESOLVE_FILENAME);
      linkFollowed = true;
      if (directoryShared()) {
        if (!OwnedByTrustedAccount(seen.get())) {
          walk.foreignLink = true;
          return fail(ERROR_ACCESS_DENIED);
        }
        if (last) walk.throughSharedLink = true;
      }
      if (const auto target = LinkTarget(seen.get())) {
        PushPath(steps, names, *target);
        continue;
      }
      // A kind of link the program cannot read: Windows follows it.
      followBySystem = true;
    }

    if (!last) {
      if (!enter(OpenDirectory(name, followBySystem))) return fail(GetLastError());
      continue;
    }

    // The last name: opened as itself, unless it is a link Windows follows.
    walk.directoryShared = directoryShared();
    walk.name = WideToUtf8(step.text);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followBySystem ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!seen.is_open()) {
      // Never through a link of a shared directory: that would follow a
      // link that leads nowhere yet. Where others plant names, only a new one.
      if (walk.throughSharedLink) return fail(ERROR_FILE_EXISTS);
      const DWORD create = walk.directoryShared ? CREATE_NEW : OPEN_ALWAYS;
      opened =
          win.createFile(name.c_str(), final.access, final.share, nullptr, create, flags, nullptr);
      if (opened == INVALID_HANDLE_VALUE) return fail(GetLastError());
      walk.created = create == CREATE_NEW || GetLastError() != ERROR_ALREADY_EXISTS;
    } else {
      opened = win.createFile(name.c_str(), final.access, final.share, nullptr, OPEN_EXISTING,
                              flags, nullptr);
      if (opened == INVALID_HANDLE_VALUE && final.readOnlyFallback &&
          GetLastError() == ERROR_ACCESS_DENIED) {
        walk.writeError = ERROR_ACCESS_DENIED;
        opened = win.createFile(name.c_str(), GENERIC_READ, final.share, nullptr, OPEN_EXISTING,
                                flags, nullptr);
      }
      if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        walk.directory = std::move(directory);
        return fail(error);
      }
      // Replaced between the look and the opening: not what was looked at.
      if (!followBySystem && IdOfHandle(opened) != IdOfHandle(seen.get())) {
        CloseHandle(opened);
        return fail(ERROR_FILE_INVALID);
      }
    }
    walk.file = File(AdoptHandle(opened));
    if (!walk.file.is_open()) return fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  if (!walk.file.is_open()) return fail(ERROR_FILE_NOT_FOUND);
  walk.directoryPath = linkFollowed ? WideToUtf8(DisplayPath(FinalPathOf(HandleOf(directory.fd()))))
                                    : WrittenDirectory(path);
  walk.directory = std::move(directory);
  walk.error = 0;
  return walk;
}

}  // namespace vukro
