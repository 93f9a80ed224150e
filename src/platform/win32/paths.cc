/*
 * Converts names between UTF-8 and UTF-16 and brings paths into one prefixed form that later steps
 * rely on. PathAt ties it together: it widens a name, asks the handle behind a directory
 * descriptor for its current path, joins the two and passes the result through LongPath where
 * Windows can resolve it. SplitLongPath cuts such a path into a root and names, and the handle
 * helpers at the end move ownership between Windows and the C runtime or classify what is open.
 * Nothing is cached between calls.
 */
#include "platform/win32/paths.h"

#include <fcntl.h>
#include <io.h>

#include "platform/files.h"
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

bool IsSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

/// GetFullPathNameW, which takes and gives paths of any length.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        win.getFullPathName(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On failure the input comes back unchanged, so callers get no error here.
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    // A buffer that is too small yields the needed size, not the written length, so the call is
    // repeated with more room.
    full.resize(length + 1);
  }
}

/// The part of a LongPath after its prefix, and the length of its root there.
std::size_t RootLength(std::wstring_view longPath) {
  std::wstring_view rest = longPath;
  std::size_t skipped = 0;
  int parts = 1;  // "C:", "Volume{...}"
  if (rest.starts_with(kLongUncPrefix)) {
    skipped = kLongUncPrefix.size();
    parts = 2;  // server and share
  } else if (rest.starts_with(kLongPrefix)) {
    skipped = kLongPrefix.size();
  }
  // With "\\?\C:\a" the search starts at 4 and ends at 7, after "C:\"; with "\\?\UNC\srv\share\x"
  // it starts at 8, passes "srv\" to 12 and "share\" to 18.
  std::size_t at = skipped;
  for (int part = 0; part < parts && at < longPath.size(); ++part) {
    const std::size_t slash = longPath.find(L'\\', at);
    at = slash == std::wstring_view::npos ? longPath.size() : slash + 1;
  }
  return at;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  // The conversion call reports length 0 as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

bool IsAbsolutePath(std::wstring_view path) {
  if (!path.empty() && IsSeparator(path.front())) return true;
  return path.size() >= 2 && path[1] == L':';
}

bool IsDevicePath(std::wstring_view path) { return path.starts_with(kDevicePrefix); }

std::wstring LongPath(std::wstring_view path) {
  if (path.starts_with(kLongPrefix)) return std::wstring(path);
  std::wstring wide(path);
  for (wchar_t& ch : wide) {
    if (ch == L'/') ch = L'\\';
  }
  const std::wstring full = FullPath(wide);
  // Must precede the next test: "\\.\NUL" also begins with two backslashes and would otherwise
  // become a UNC path.
  if (IsDevicePath(full)) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::wstring DisplayPath(std::wstring_view longPath) {
  // The longer prefix is tested first because it also begins with the shorter one;
  // "\\?\UNC\srv\share" would otherwise lose its leading backslashes and read "UNC\srv\share".
  if (longPath.starts_with(kLongUncPrefix)) {
    return L"\\\\" + std::wstring(longPath.substr(kLongUncPrefix.size()));
  }
  if (longPath.starts_with(kLongPrefix)) return std::wstring(longPath.substr(kLongPrefix.size()));
  return std::wstring(longPath);
}

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = win.getFinalPathName(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return LongPath(path);
    }
    path.resize(length + 1);
  }
}

SplitPath SplitLongPath(std::wstring_view longPath) {
  const std::size_t root = RootLength(longPath);
  SplitPath split;
  split.root = std::wstring(longPath.substr(0, root));
  // A root without a trailing backslash, as in "\\?\UNC\srv\share", gets one, so that names can be
  // appended directly.
  if (!split.root.empty() && split.root.back() != L'\\') split.root += L'\\';
  split.names = NamesOf(longPath.substr(std::min(root, longPath.size())));
  return split;
}

std::vector<std::wstring> NamesOf(std::wstring_view relativePath) {
  std::vector<std::wstring> names;
  std::size_t at = 0;
  while (at <= relativePath.size()) {
    std::size_t end = at;
    while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
    // Empty parts are skipped, so "a//b\" gives just "a" and "b".
    if (end > at) names.emplace_back(relativePath.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::wstring PathAt(int dirFd, std::string_view name) {
  const std::wstring wide = Utf8ToWide(name);
  if (dirFd == kWorkingDirectory || IsAbsolutePath(wide)) return LongPath(wide);
  const std::wstring directory = FinalPathOf(HandleOf(dirFd));
  // A directory that cannot be named leaves the name as it is; opening it
  // then fails or finds the file in the current directory.
  if (directory.empty()) return LongPath(wide);
  const std::wstring display = DisplayPath(directory);
  // Only a drive or share path can be resolved by Windows; a volume's own
  // name is joined as it is.
  if (IsAbsolutePath(display)) return LongPath(display + L"\\" + wide);
  std::wstring joined = directory;
  // Splitting at both separators matters, since Windows does not turn forward slashes round behind
  // the "\\?\" prefix.
  for (const std::wstring& part : NamesOf(wide)) {
    if (joined.back() != L'\\') joined += L'\\';
    joined += part;
  }
  return joined;
}

HANDLE HandleOf(int fd) {
  // Negative values are stopped here because the C runtime treats them as invalid parameters.
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int AdoptHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return -1;
  // From here the descriptor owns the handle: closing the descriptor closes both, and the caller
  // must not close the handle itself.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) win.closeHandle(handle);
  return fd;
}

bool IsDiskFile(HANDLE handle) { return win.getFileType(handle) == FILE_TYPE_DISK; }

bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!win.getFileInformationEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// A handle whose attributes cannot be read is not plain, although IsLink alone would answer false
// for it.
bool IsPlainFile(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return IsDiskFile(handle) &&
         win.getFileInformationEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !IsLink(handle);
}

}  // namespace vukro
