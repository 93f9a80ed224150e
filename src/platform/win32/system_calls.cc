#include "platform/win32/system_calls.h"

namespace vukro {
namespace {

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
};

}  // namespace

Win32Calls win = kReal;

const Win32Calls& RealWin32Calls() { return kReal; }

}  // namespace vukro
