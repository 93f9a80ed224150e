// Where Windows keeps the damage marks: this user's records under
// %LOCALAPPDATA%\vukro. Windows files carry no attribute for the mark.
#include <windows.h>

#include <cwchar>

#include "platform/damage_mark_system.h"
#include "platform/system_error.h"
#include "platform/win32/paths.h"
#include "platform/win32/security.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win_error.h"

namespace vukro {

std::string DefaultRecordDirectory() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return {};
  return WideToUtf8(std::wstring(local) + L"\\vukro");
}

std::error_code NoRecordDirectoryError() { return WinError(ERROR_PATH_NOT_FOUND); }

File OpenPrivateDirectory(const std::string& directory, bool create, std::error_code& error) {
  const std::wstring path = LongPath(Utf8ToWide(directory));
  if (create) {
    // This user's alone, and so is every record made in it.
    PrivateSecurity security(/*inheritable=*/true);
    (void)win.createDirectory(path.c_str(), security.attributes());
  }
  const HANDLE handle =
      win.createFile(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastSystemError();
    return File();
  }
  if (IsLink(handle) || IsSharedDirectory(handle)) {
    win.closeHandle(handle);
    error = WinError(ERROR_ACCESS_DENIED);
    return File();
  }
  return File(AdoptHandle(handle));
}

std::error_code SetListAttribute(const File& /*list*/, std::string_view /*id*/) {
  return WinError(ERROR_NOT_SUPPORTED);
}

std::optional<std::string> ListAttribute(const File& /*list*/) { return std::nullopt; }

bool RemoveListAttribute(const File& /*list*/) { return true; }

}  // namespace vukro
