#pragma once

#include <memory>

#include "platform/terminal.h"
#include "screen/console.h"

namespace vukro {

/// Keys read from the terminal without echo, as the bytes a PC keyboard
/// gives: Escape as 27, cursor and function keys as 0 + scan code.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalSession& terminal);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool KeyWaiting() override;
  std::uint8_t ReadKeyChar() override;
  void Settle() override;

 private:
  /// What each system keeps between reads: the keys decoded so far, and
  /// whether the terminal has hung up or failed (no key will ever come).
  struct State;

  /// Reads what the terminal has, waiting at most `timeoutMs` (0: not at
  /// all, -1: until something comes).
  void Pump(int timeoutMs);

  std::unique_ptr<State> state_;
};

}  // namespace vukro
