#pragma once

#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/key_decoder.h"

namespace vukro {

/// Keys read from the terminal in raw mode and decoded into the bytes a PC
/// keyboard gives: Escape as 27, cursor and function keys as 0 + scan code.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalSession& terminal) : terminal_(terminal) {}

  bool KeyWaiting() override;
  std::uint8_t ReadKeyChar() override;
  void Settle() override;

 private:
  /// Reads what the terminal has, waiting at most `timeoutMs` (0: not at all).
  void Pump(int timeoutMs);

  TerminalSession& terminal_;
  KeyDecoder decoder_;
  /// Set once the terminal has hung up or failed: no key will ever come.
  bool closed_ = false;
};

}  // namespace vukro
