// The Windows console as the program's terminal: opened when a standard
// stream is the console, put back as it was on every way out.
#include "platform/terminal.h"

#include <io.h>

#include <atomic>
#include <csignal>

#include "platform/win32/console_session.h"
#include "platform/win32/paths.h"

namespace vukro {
namespace {

// What the restore needs, reachable from the break handler's thread.
struct SavedConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  COORD origin{0, 0};
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  WORD attributes = 7;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
};

SavedConsole gSaved;
std::atomic<bool> gOpen{false};
std::atomic<bool> gRaw{false};
std::atomic<bool> gModified{false};
std::atomic<std::sig_atomic_t> gRowBelowScreen{0};
SRWLOCK gDrawing = SRWLOCK_INIT;

HANDLE OpenConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

/// True when one of the standard streams is a console: the program was
/// started from the console it is attached to, whatever became of the
/// other streams.
bool StartedFromTheConsole() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
      return true;
    }
  }
  return false;
}

}  // namespace

ConsoleHandles ActiveConsole() {
  if (!gOpen) return {};
  return {gSaved.input, gSaved.output, gSaved.origin};
}

void MarkConsoleChanged() { gModified = true; }

ConsoleDrawing::ConsoleDrawing() { AcquireSRWLockExclusive(&gDrawing); }

ConsoleDrawing::~ConsoleDrawing() { ReleaseSRWLockExclusive(&gDrawing); }

void StopConsoleDrawing() { AcquireSRWLockExclusive(&gDrawing); }

std::unique_ptr<TerminalSession> TerminalSession::OpenIfInteractive(bool /*utf8*/) {
  // Headless when no standard stream is the console; standard output
  // redirected alone is no reason, the screen goes to the console itself.
  if (!StartedFromTheConsole()) return nullptr;
  const HANDLE input = OpenConsoleFile(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) return nullptr;
  const HANDLE output = OpenConsoleFile(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) {
    CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return nullptr;
  }
  SavedConsole saved;
  saved.input = input;
  saved.output = output;
  saved.origin = {info.srWindow.Left, info.srWindow.Top};
  saved.attributes = info.wAttributes;
  GetConsoleMode(input, &saved.inputMode);
  GetConsoleMode(output, &saved.outputMode);
  GetConsoleCursorInfo(output, &saved.cursor);
  const int fd = AdoptHandle(output);
  if (fd < 0) {
    CloseHandle(input);
    return nullptr;
  }
  gSaved = saved;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  // The cells go to the console as UTF-16, so every glyph can be shown.
  return std::unique_ptr<TerminalSession>(new TerminalSession(fd, true, columns, rows));
}

TerminalSession::TerminalSession(int fd, bool utf8, int columns, int rows)
    : fd_(fd), utf8_(utf8), columns_(columns), rows_(rows) {
  gRaw = false;
  gModified = false;
  gRowBelowScreen = 0;
  gOpen = true;
}

TerminalSession::~TerminalSession() {
  Restore();
  gOpen = false;
  CloseHandle(gSaved.input);
  _close(fd_);
}

void TerminalSession::EnterRawMode() {
  // Keys one at a time without echo; Ctrl-C still reaches the break handler.
  gRaw = true;
  gModified = true;
  if (!SetConsoleMode(gSaved.input, ENABLE_PROCESSED_INPUT)) gRaw = false;
}

void TerminalSession::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  gModified = true;
  DWORD written = 0;
  WriteFile(gSaved.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool TerminalSession::Shows(int fd) const {
  // A process has one console: any console handle writes to it.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

void TerminalSession::Restore() {
  if (!gOpen) return;
  EmergencyRestore();
  // Keys typed during the run would otherwise reach the shell.
  FlushConsoleInputBuffer(gSaved.input);
}

void TerminalSession::SetRowBelowScreen(int row) { gRowBelowScreen = row; }

void TerminalSession::MoveBelowScreen() {
  if (!gOpen) return;
  // Once there, what is written next goes on below; a second call must not
  // take the cursor back up over it.
  const int row = gRowBelowScreen.exchange(0);
  if (row <= 0) return;
  SetConsoleCursorPosition(gSaved.output,
                           COORD{gSaved.origin.X, static_cast<SHORT>(gSaved.origin.Y + row - 1)});
}

void TerminalSession::EmergencyRestore() {
  if (!gOpen) return;
  if (gRaw.exchange(false)) SetConsoleMode(gSaved.input, gSaved.inputMode);
  if (gModified.exchange(false)) {
    SetConsoleMode(gSaved.output, gSaved.outputMode);
    SetConsoleTextAttribute(gSaved.output, gSaved.attributes);
    SetConsoleCursorInfo(gSaved.output, &gSaved.cursor);
  }
}

}  // namespace vukro
