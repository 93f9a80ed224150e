// Starts a program with a command line given word for word, which wine's
// own start-up would re-quote: the line is the environment variable
// VUKRO_COMMAND_LINE, program name first. The program shares this one's
// standard handles, and its exit code becomes this one's.
#include <windows.h>

#include <string>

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
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
