#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include "platform/call_table.h"

namespace vukro {

/// The Windows calls the file layer makes where a test must be able to make
/// one fail, or answer as a file system wine cannot build would (links,
/// junctions, a directory other users may write), one pointer each. Only
/// tests change them (through Win32CallOverride); the program reads them as
/// plain pointers.
struct Win32Calls {
  decltype(&::CreateFileW) createFile;
  decltype(&::ReOpenFile) reOpenFile;
  decltype(&::GetFileInformationByHandle) getFileInformation;
  decltype(&::GetFileInformationByHandleEx) getFileInformationEx;
  decltype(&::SetFileInformationByHandle) setFileInformation;
  decltype(&::GetSecurityInfo) getSecurityInfo;
  decltype(&::DeviceIoControl) deviceIoControl;
  decltype(&::LockFileEx) lockFileEx;
  decltype(&::ReplaceFileW) replaceFile;
  decltype(&::MoveFileExW) moveFile;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::WriteFile) writeFile;
};

/// The calls in force: the system's own unless a test replaced some.
extern Win32Calls win;

/// The system's own calls, for a test that replaces one to call on.
const Win32Calls& RealWin32Calls();

/// Puts the system's own calls back when it goes: a test's way to replace
/// entries of `win` for a while.
using Win32CallOverride = CallTableOverride<Win32Calls, win, RealWin32Calls>;

}  // namespace vukro
