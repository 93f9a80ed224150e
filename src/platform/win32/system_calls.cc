/*
 * Holds the system's own functions in one constant table and starts the replaceable table `win` as
 * a copy of it, so an override in `win` leaves the originals reachable through RealWin32Calls().
 */
#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

// Entries must keep the member order of Win32Calls; one left out would be a null pointer, not a
// compile error.
const Win32Calls kReal{
    .createFile = ::CreateFileW,
    .reOpenFile = ::ReOpenFile,
    .getFileInformation = ::GetFileInformationByHandle,
    .getFileInformationEx = ::GetFileInformationByHandleEx,
    .setFileInformation = ::SetFileInformationByHandle,
    .getSecurityInfo = ::GetSecurityInfo,
    .deviceIoControl = ::DeviceIoControl,
    .lockFileEx = ::LockFileEx,
    .replaceFile = ::ReplaceFileW,
    .moveFile = ::MoveFileExW,
    .flushFileBuffers = ::FlushFileBuffers,
    .writeFile = ::WriteFile,
    .readFile = ::ReadFile,
    .getFileSizeEx = ::GetFileSizeEx,
    .setFilePointerEx = ::SetFilePointerEx,
    .setEndOfFile = ::SetEndOfFile,
    .findFirstFile = ::FindFirstFileW,
    .findNextFile = ::FindNextFileW,
    .findClose = ::FindClose,
    .createDirectory = ::CreateDirectoryW,
    .deleteFile = ::DeleteFileW,
    .lookupAccountSid = ::LookupAccountSidW,
    .setKernelObjectSecurity = ::SetKernelObjectSecurity,
    .getFinalPathName = ::GetFinalPathNameByHandleW,
    .getFullPathName = ::GetFullPathNameW,
    .getFileType = ::GetFileType,
    .closeHandle = ::CloseHandle,
};

}  // namespace

// Defined below kReal because initialisation within a source file runs top to bottom.
Win32Calls win = kReal;

const Win32Calls& RealWin32Calls() { return kReal; }

}  // namespace vukro
