// Keys from the Windows console: each key press is a whole event, so an
// Escape needs no timeout and a cursor or function key comes with its scan
// code.
#include "screen/terminal_keyboard.h"

#include <windows.h>

#include <deque>

#include "platform/win32/console_session.h"
#include "screen/cp437.h"

namespace vukro {
namespace {

bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

/// The code page 437 byte of a typed character; 0 when it has none. The
/// glyphs of the control bytes stand for themselves: a typed smiley is no
/// Ctrl-A.
std::uint8_t Cp437Of(wchar_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  const std::uint8_t byte = Cp437ByteOfGlyph(ch);
  return byte >= 0x80 ? byte : 0;
}

/// The character of a key that has one even when the console reports none
/// (wine's console gives Escape without its character).
wchar_t ControlCharacter(WORD key) {
  switch (key) {
    case VK_ESCAPE:
      return 27;
    case VK_RETURN:
      return 13;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    default:
      return 0;
  }
}

void Take(const KEY_EVENT_RECORD& key, std::deque<std::uint8_t>& keys) {
  if (!key.bKeyDown) return;
  wchar_t ch = key.uChar.UnicodeChar;
  if (ch == 0) ch = ControlCharacter(key.wVirtualKeyCode);
  for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) {
    if (ch != 0) {
      if (const std::uint8_t byte = Cp437Of(ch); byte != 0) keys.push_back(byte);
    } else if (!IsModifier(key.wVirtualKeyCode)) {
      keys.push_back(0);
      keys.push_back(static_cast<std::uint8_t>(key.wVirtualScanCode));
    }
  }
}

}  // namespace

// The console hands over whole keys: no decoder, no timeout.
struct TerminalKeyboard::State {
  std::deque<std::uint8_t> keys;
  bool closed = false;
};

// The console's input is the open session's, reached through ActiveConsole.
TerminalKeyboard::TerminalKeyboard(TerminalSession& /*terminal*/) : state_(new State) {}

TerminalKeyboard::~TerminalKeyboard() = default;

bool TerminalKeyboard::KeyWaiting() {
  Pump(0);
  return !state_->keys.empty();
}

std::uint8_t TerminalKeyboard::ReadKeyChar() {
  while (state_->keys.empty() && !state_->closed) Pump(-1);
  // A console that has gone gives no more keys; Escape ends the wait the
  // way a missing keyboard does.
  if (state_->keys.empty()) return 27;
  const std::uint8_t key = state_->keys.front();
  state_->keys.pop_front();
  return key;
}

void TerminalKeyboard::Settle() { Pump(0); }

void TerminalKeyboard::Pump(int timeoutMs) {
  const HANDLE input = ActiveConsole().input;
  if (input == INVALID_HANDLE_VALUE) {
    state_->closed = true;
    return;
  }
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (WaitForSingleObject(input, wait) == WAIT_FAILED) {
    state_->closed = true;
    return;
  }
  DWORD count = 0;
  while (GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input, records, std::min<DWORD>(count, 64), &got) || got == 0) {
      state_->closed = true;
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT) Take(records[i].Event.KeyEvent, state_->keys);
    }
  }
}

}  // namespace vukro
