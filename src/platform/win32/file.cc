// The Windows build's file descriptor: a C runtime descriptor over a Windows
// handle, driven with the Win32 calls.
#include "platform/file.h"

#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/io_error.h"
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

HANDLE HandleOrThrow(int fd, Here where) {
  if (fd < 0) ThrowIoNumber(kFileNotOpen, where);
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) ThrowWinError(ERROR_INVALID_HANDLE, where);
  return handle;
}

}  // namespace

std::size_t File::ReadSome(void* data, std::size_t size, Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  DWORD got = 0;
  if (!ReadFile(handle, data, Chunk(size), &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    ThrowWinError(error, where);
  }
  return got;
}

// The record files use positional calls only, so that these may move the
// file pointer as a positioned ReadFile or WriteFile does.
std::size_t File::ReadAt(void* data, std::size_t size, off_t offset, Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at = At(offset + static_cast<off_t>(done));
    DWORD got = 0;
    if (!ReadFile(handle, bytes + done, Chunk(size - done), &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      ThrowWinError(error, where);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int WriteFully(int fd, std::string_view data) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!data.empty()) {
    DWORD put = 0;
    if (!WriteFile(handle, data.data(), Chunk(data.size()), &put, nullptr)) return EIO;
    if (put == 0) return ENOSPC;
    data.remove_prefix(put);
  }
  return 0;
}

void File::WriteAll(const void* data, std::size_t size, Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    if (!win.writeFile(handle, bytes, Chunk(size), &put, nullptr)) {
      ThrowWinError(GetLastError(), where);
    }
    if (put == 0) ThrowIoNumber(kIncompleteWrite, where);
    bytes += put;
    size -= put;
  }
}

void File::WriteAt(const void* data, std::size_t size, off_t offset, Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!win.writeFile(handle, bytes, Chunk(size), &put, &at)) ThrowWinError(GetLastError(), where);
    if (put == 0) ThrowIoNumber(kIncompleteWrite, where);
    bytes += put;
    offset += put;
    size -= put;
  }
}

void File::Truncate(Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  Seek(0, where);
  if (!SetEndOfFile(handle)) ThrowWinError(GetLastError(), where);
}

off_t File::Size(Here where) const {
  const HANDLE handle = HandleOrThrow(fd_, where);
  if (!IsDiskFile(handle)) return 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) ThrowWinError(GetLastError(), where);
  return static_cast<off_t>(size.QuadPart);
}

void File::Seek(off_t offset, Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (!SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) ThrowWinError(GetLastError(), where);
}

void File::Sync(Here where) {
  const HANDLE handle = HandleOrThrow(fd_, where);
  // Consoles, pipes and devices hold nothing to flush; flushing a pipe would
  // wait for its reader.
  if (!IsDiskFile(handle)) return;
  if (!win.flushFileBuffers(handle)) ThrowWinError(GetLastError(), where);
}

void File::Close(Here where) {
  if (fd_ < 0) ThrowIoNumber(kFileNotOpen, where);
  // The C runtime keeps the Windows code of a failed close beside errno.
  if (_close(Release()) != 0) ThrowWinError(static_cast<DWORD>(_doserrno), where);
}

bool File::CloseQuietly() {
  if (fd_ < 0) return false;
  return _close(Release()) == 0;
}

}  // namespace vukro
