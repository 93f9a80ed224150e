// Holds a file open as another program does, for the end-to-end runs:
// hold_file FILE READY RELEASE opens (or creates) FILE for reading, lets
// others read and write it but not delete it, creates READY, and keeps the
// file open until RELEASE exists (a minute at most).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 120;
  const HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 121;
  CloseHandle(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  for (int waited = 0; waited < 3000; ++waited) {
    if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  CloseHandle(held);
  return 0;
}
