// The Windows build's file descriptor: a C runtime descriptor over a Windows
// handle, driven with the Win32 calls.
#include <io.h>

#include <algorithm>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/win32/paths.h"
#include "platform/win32/system_calls.h"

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
  if (handle == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!ReadFile(handle, data, Chunk(size), &got, offset < 0 ? nullptr : &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || (offset < 0 && error == ERROR_BROKEN_PIPE)) return {};
    return {0, static_cast<int>(error)};
  }
  return {got, 0};
}

/// One WriteFile, at `offset` unless that is negative.
Transfer Write(int fd, const void* data, std::size_t size, off_t offset) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (!win.writeFile(handle, data, Chunk(size), &put, offset < 0 ? nullptr : &at)) {
    return {0, static_cast<int>(GetLastError())};
  }
  return {put, 0};
}

/// 0, or the Windows code of the failure when `done` is false.
int ErrorOf(BOOL done) { return done ? 0 : static_cast<int>(GetLastError()); }

}  // namespace

const int kNothingWritten = ERROR_HANDLE_DISK_FULL;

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

int ResizeFile(int fd, off_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return ErrorOf(win.setFileInformation(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end));
}

int SizeOfFile(int fd, off_t& size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  size = 0;
  if (!IsDiskFile(handle)) return 0;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(handle, &length)) return static_cast<int>(GetLastError());
  size = static_cast<off_t>(length.QuadPart);
  return 0;
}

int SeekFile(int fd, off_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return ErrorOf(SetFilePointerEx(HandleOf(fd), to, nullptr, FILE_BEGIN));
}

int SyncFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  // Consoles, pipes and devices hold nothing to flush; flushing a pipe would
  // wait for its reader.
  if (!IsDiskFile(handle)) return 0;
  return ErrorOf(win.flushFileBuffers(handle));
}

int CloseFile(int fd) {
  // The C runtime keeps the Windows code of a failed close beside errno.
  return _close(fd) == 0 ? 0 : static_cast<int>(_doserrno);
}

}  // namespace vukro
