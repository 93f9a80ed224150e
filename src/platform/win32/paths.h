#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace vukro {

/// UTF-8, the program's form of a name, to the UTF-16 form Windows opens.
std::wstring Utf8ToWide(std::string_view text);
/// UTF-16 from Windows to the program's UTF-8.
std::string WideToUtf8(std::wstring_view text);

/// `path` in the form that reaches any length: absolute, with "\\?\" (or
/// "\\?\UNC\") in front, "." and ".." resolved, forward slashes turned
/// round. A device name (NUL, CON, "\\.\...") comes back as Windows names
/// it, and a path that has the prefix already as it is.
std::wstring LongPath(std::wstring_view path);

/// The name Windows opens for `name` relative to `dirFd`: kWorkingDirectory or a
/// descriptor of an open directory; an absolute name is taken as it is. Always
/// a LongPath, so that no name is too long for Windows to open.
std::wstring PathAt(int dirFd, std::string_view name);

/// The path of the open file or directory `handle` as a LongPath; empty
/// when Windows cannot tell.
std::wstring FinalPathOf(HANDLE handle);

/// A LongPath as a person writes it: without "\\?\".
std::wstring DisplayPath(std::wstring_view longPath);

/// True for a name Windows gives to a device ("\\.\NUL"), not to a file.
bool IsDevicePath(std::wstring_view path);

/// A LongPath split into its root ("\\?\C:\", "\\?\UNC\server\share\") and
/// the names below it.
struct SplitPath {
  std::wstring root;
  std::vector<std::wstring> names;
};
SplitPath SplitLongPath(std::wstring_view longPath);

/// The names of a relative path, in order, as written ("." and ".." kept).
std::vector<std::wstring> NamesOf(std::wstring_view relativePath);

/// True for a path that does not depend on a directory ("C:\x", "\\server\x",
/// "\x", "C:x").
bool IsAbsolutePath(std::wstring_view path);

/// The Windows handle behind C runtime descriptor `fd`; INVALID_HANDLE_VALUE
/// when there is none.
HANDLE HandleOf(int fd);
/// Gives `handle` to the C runtime as a binary descriptor, so that the
/// program's descriptors work on it; closes it and gives -1 on failure.
int AdoptHandle(HANDLE handle);

/// True for a handle to a file on disk (not a console, pipe or device).
bool IsDiskFile(HANDLE handle);
/// True when `handle` (opened as itself) is a symbolic link, a junction or
/// another reparse point that stands for a name elsewhere. Placeholders of
/// cloud and deduplicated files are files, not links.
bool IsLink(HANDLE handle);
/// True for a plain file on disk: no directory, link, junction or device.
bool IsPlainFile(HANDLE handle);

/// Every share mode: for opening a file only to look at it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace vukro
