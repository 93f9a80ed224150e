#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vukro {

/// UTF-8, the program's form of a name, to the UTF-16 form Windows opens.
std::wstring Utf8ToWide(std::string_view text);
/// UTF-16 from Windows to the program's UTF-8.
std::string WideToUtf8(std::wstring_view text);

/// The name Windows opens for `name` relative to `dirFd`: AT_FDCWD or a
/// descriptor of an open directory; an absolute name is taken as it is.
std::wstring PathAt(int dirFd, std::string_view name);

/// The Windows handle behind C runtime descriptor `fd`; INVALID_HANDLE_VALUE
/// when there is none.
HANDLE HandleOf(int fd);
/// Gives `handle` to the C runtime as a binary descriptor, so that the
/// program's descriptors work on it; closes it and gives -1 on failure.
int AdoptHandle(HANDLE handle);

/// True for a handle to a file on disk (not a console, pipe or device).
bool IsDiskFile(HANDLE handle);
/// True for a plain file on disk: no directory, link, junction or device.
bool IsPlainFile(HANDLE handle);

/// Every share mode: for opening a file only to look at it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace vukro
