// The Windows build's file descriptor: a C runtime descriptor over a Windows
// handle, driven with the Win32 calls.
#include <io.h>

#include <algorithm>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/win32/paths.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {
namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxChunk = 1u << 30;

DWORD Chunk(std::size_t size) { return static_cast<DWORD>(std::min(size, kMaxChunk)); }

OVERLAPPED At(off_t offset) {
  OVERLAPPED where{};
  const auto value = static_cast<unsigned long long>(offset);
  where.Offset = static_cast<DWORD>(value & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(value >> 32);
  return where;
}

/// One ReadFile, at `offset` unless that is negative; the end of the file
/// and a pipe whose writer has gone read nothing.
Transfer Read(int fd, void* data, std::size_t size, off_t offset) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, WinError(ERROR_INVALID_HANDLE)};
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!win.readFile(handle, data, Chunk(size), &got, offset < 0 ? nullptr : &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || (offset < 0 && error == ERROR_BROKEN_PIPE)) return {};
    return {0, WinError(error)};
  }
  return {got, {}};
}

/// One WriteFile, at `offset` unless that is negative.
Transfer Write(int fd, const void* data, std::size_t size, off_t offset) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, WinError(ERROR_INVALID_HANDLE)};
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (!win.writeFile(handle, data, Chunk(size), &put, offset < 0 ? nullptr : &at)) {
    return {0, LastSystemError()};
  }
  return {put, {}};
}

/// The error of the call when `done` is false, else none.
std::error_code ErrorOf(BOOL done) { return done ? std::error_code() : LastSystemError(); }

}  // namespace

Transfer ReadOnce(int fd, void* data, std::size_t size) { return Read(fd, data, size, -1); }

// The record files use positional calls only, so that these may move the
// file pointer as a positioned ReadFile or WriteFile does.
Transfer ReadOnceAt(int fd, void* data, std::size_t size, off_t offset) {
  return Read(fd, data, size, offset);
}

Transfer WriteOnce(int fd, const void* data, std::size_t size) { return Write(fd, data, size, -1); }

Transfer WriteOnceAt(int fd, const void* data, std::size_t size, off_t offset) {
  return Write(fd, data, size, offset);
}

std::error_code ResizeFile(int fd, off_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return ErrorOf(win.setFileInformation(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end));
}

std::error_code SizeOfFile(int fd, off_t& size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return WinError(ERROR_INVALID_HANDLE);
  size = 0;
  if (!IsDiskFile(handle)) return {};
  LARGE_INTEGER length{};
  if (!win.getFileSizeEx(handle, &length)) return LastSystemError();
  size = static_cast<off_t>(length.QuadPart);
  return {};
}

std::error_code SeekFile(int fd, off_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return ErrorOf(win.setFilePointerEx(HandleOf(fd), to, nullptr, FILE_BEGIN));
}

std::error_code SyncFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return WinError(ERROR_INVALID_HANDLE);
  // Consoles, pipes and devices hold nothing to flush; flushing a pipe would
  // wait for its reader.
  if (!IsDiskFile(handle)) return {};
  return ErrorOf(win.flushFileBuffers(handle));
}

std::error_code CloseFile(int fd) {
  // The C runtime keeps the Windows code of a failed close beside errno.
  return _close(fd) == 0 ? std::error_code() : WinError(static_cast<DWORD>(_doserrno));
}

}  // namespace vukro
