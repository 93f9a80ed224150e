// Starts a program with a command line given word for word, which wine's
// own start-up would re-quote: the line is the environment variable
// VUKRO_COMMAND_LINE, program name first. The program shares this one's
// standard handles, and its exit code becomes this one's. With
// VUKRO_SHOW_CONSOLE set, the console's attribute and cursor as the program
// left them are printed afterwards, since wine's terminal view does not show
// a restored attribute until something is drawn in it. With
// VUKRO_WATCH_INPUT set, the console's input mode is read while the program
// runs, and printed afterwards: whether echo and line input were off.
#include <windows.h>

#include <cstdio>
#include <string>

/// Whether the console's input is back in line mode with echo.
const char* ModeOfInput() {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  const DWORD cooked = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  return (mode & cooked) == cooked ? "cooked" : "raw";
}

int main() {
  const DWORD size = GetEnvironmentVariableW(L"VUKRO_COMMAND_LINE", nullptr, 0);
  if (size == 0) return 120;
  std::wstring line(size, L'\0');
  line.resize(GetEnvironmentVariableW(L"VUKRO_COMMAND_LINE", line.data(), size));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 121;
  }
  if (GetEnvironmentVariableW(L"VUKRO_WATCH_INPUT", nullptr, 0) != 0) {
    // The input mode belongs to the console, which the program shares.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    bool echoOff = false;
    bool lineOff = false;
    while (WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
      DWORD mode = 0;
      if (!GetConsoleMode(input, &mode)) continue;
      if ((mode & ENABLE_ECHO_INPUT) == 0 && (mode & ENABLE_LINE_INPUT) == 0) {
        echoOff = true;
        lineOff = true;
      }
    }
    std::printf("input during the run: echo %s, line input %s\n", echoOff ? "off" : "on",
                lineOff ? "off" : "on");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(process.hProcess, &code);
  if (GetEnvironmentVariableW(L"VUKRO_SHOW_CONSOLE", nullptr, 0) != 0) {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleScreenBufferInfo(console, &info);
    GetConsoleCursorInfo(console, &cursor);
    std::printf("console: attribute %02X, cursor %s, mode %s\n",
                static_cast<unsigned>(info.wAttributes), cursor.bVisible ? "visible" : "hidden",
                ModeOfInput());
  }
  return static_cast<int>(code);
}
