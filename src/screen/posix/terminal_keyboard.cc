#include "screen/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "screen/key_decoder.h"

namespace vukro {

// A terminal sends bytes: keys of several bytes, and a lone Escape after
// its timeout, come out of the decoder.
struct TerminalKeyboard::State {
  TerminalSession& terminal;
  KeyDecoder decoder;
  bool closed = false;
};

TerminalKeyboard::TerminalKeyboard(TerminalSession& terminal)
    : state_(new State{terminal, {}, false}) {}

TerminalKeyboard::~TerminalKeyboard() = default;

bool TerminalKeyboard::KeyWaiting() {
  Pump(0);
  return state_->decoder.HasKey();
}

std::uint8_t TerminalKeyboard::ReadKeyChar() {
  // Waits for the next byte, or, while one is pending, until its deadline.
  while (!state_->decoder.HasKey() && !state_->closed)
    Pump(state_->decoder.WaitMilliseconds(KeyDecoder::Clock::now()));
  // A terminal that has gone away gives no more keys; Escape ends the wait
  // the way a missing keyboard does.
  return state_->decoder.HasKey() ? state_->decoder.TakeKey() : 27;
}

void TerminalKeyboard::Settle() {
  Pump(0);
  // A lone Escape only becomes a key once its timeout has passed.
  while (state_->decoder.Pending() && !state_->closed)
    Pump(state_->decoder.WaitMilliseconds(KeyDecoder::Clock::now()));
}

void TerminalKeyboard::Pump(int timeoutMs) {
  pollfd request{state_->terminal.fd(), POLLIN, 0};
  int ready = poll(&request, 1, timeoutMs);
  if (ready < 0 && errno != EINTR) state_->closed = true;
  if (ready > 0) {
    ssize_t n = 0;
    if ((request.revents & POLLIN) != 0) {
      std::uint8_t buffer[64];
      n = read(state_->terminal.fd(), buffer, sizeof buffer);
      auto now = KeyDecoder::Clock::now();
      for (ssize_t i = 0; i < n; ++i) state_->decoder.Feed(buffer[i], now);
      if (n < 0 && errno != EINTR && errno != EAGAIN) state_->closed = true;
    }
    if (n <= 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) state_->closed = true;
  }
  state_->decoder.Tick(KeyDecoder::Clock::now());
}

}  // namespace vukro
