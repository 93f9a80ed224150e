#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <tuple>

#include "platform/call_table.h"

namespace vukro {

/// The Windows calls the file layer makes, one pointer each, so that a test
/// can make any one of them fail, or answer as a file system wine cannot
/// build would (links, junctions, a directory other users may write). Only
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
  decltype(&::ReadFile) readFile;
  decltype(&::GetFileSizeEx) getFileSizeEx;
  decltype(&::SetFilePointerEx) setFilePointerEx;
  decltype(&::SetEndOfFile) setEndOfFile;
  decltype(&::FindFirstFileW) findFirstFile;
  decltype(&::FindNextFileW) findNextFile;
  decltype(&::FindClose) findClose;
  decltype(&::CreateDirectoryW) createDirectory;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::LookupAccountSidW) lookupAccountSid;
  decltype(&::SetKernelObjectSecurity) setKernelObjectSecurity;
  decltype(&::GetFinalPathNameByHandleW) getFinalPathName;
  decltype(&::GetFullPathNameW) getFullPathName;
  decltype(&::GetFileType) getFileType;
  decltype(&::CloseHandle) closeHandle;
};

#define VUKRO_CALL(name, ...) \
  CallEntry { #name, &Win32Calls::name __VA_OPT__(, ) __VA_ARGS__ }
/// Every entry of Win32Calls by its name, for a test that fails each call in
/// turn.
inline constexpr std::tuple kWin32CallEntries{
    VUKRO_CALL(createFile),
    VUKRO_CALL(reOpenFile),
    VUKRO_CALL(getFileInformation),
    VUKRO_CALL(getFileInformationEx),
    VUKRO_CALL(setFileInformation),
    VUKRO_CALL(getSecurityInfo, CallFailing::kByErrorResult),
    VUKRO_CALL(deviceIoControl),
    VUKRO_CALL(lockFileEx),
    VUKRO_CALL(replaceFile),
    VUKRO_CALL(moveFile),
    VUKRO_CALL(flushFileBuffers),
    VUKRO_CALL(writeFile),
    VUKRO_CALL(readFile),
    VUKRO_CALL(getFileSizeEx),
    VUKRO_CALL(setFilePointerEx),
    VUKRO_CALL(setEndOfFile),
    VUKRO_CALL(findFirstFile),
    VUKRO_CALL(findNextFile),
    VUKRO_CALL(findClose),
    VUKRO_CALL(createDirectory),
    VUKRO_CALL(deleteFile),
    VUKRO_CALL(lookupAccountSid),
    VUKRO_CALL(setKernelObjectSecurity),
    VUKRO_CALL(getFinalPathName),
    VUKRO_CALL(getFullPathName),
    VUKRO_CALL(getFileType),
    VUKRO_CALL(closeHandle),
};
#undef VUKRO_CALL
static_assert(NamesEveryCall<Win32Calls, decltype(kWin32CallEntries)>());

/// The calls in force (the system's own unless a test replaced some), the
/// system's own for a test to call on, and a test's override of `win`.
extern Win32Calls win;
const Win32Calls& RealWin32Calls();
using Win32CallOverride = CallTableOverride<Win32Calls, win>;

}  // namespace vukro
