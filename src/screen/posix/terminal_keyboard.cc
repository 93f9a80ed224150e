#include "screen/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vukro {

bool TerminalKeyboard::KeyWaiting() {
  Pump(0);
  return decoder_.HasKey();
}

std::uint8_t TerminalKeyboard::ReadKeyChar() {
  // Waits for the next byte, or, while one is pending, until its deadline.
  while (!decoder_.HasKey() && !closed_) Pump(decoder_.WaitMilliseconds(KeyDecoder::Clock::now()));
  // A terminal that has gone away gives no more keys; Escape ends the wait
  // the way a missing keyboard does.
  return decoder_.HasKey() ? decoder_.TakeKey() : 27;
}

void TerminalKeyboard::Settle() {
  Pump(0);
  // A lone Escape only becomes a key once its timeout has passed.
  while (decoder_.Pending() && !closed_) Pump(decoder_.WaitMilliseconds(KeyDecoder::Clock::now()));
}

void TerminalKeyboard::Pump(int timeoutMs) {
  pollfd request{terminal_.fd(), POLLIN, 0};
  int ready = poll(&request, 1, timeoutMs);
  if (ready < 0 && errno != EINTR) closed_ = true;
  if (ready > 0) {
    ssize_t n = 0;
    if ((request.revents & POLLIN) != 0) {
      std::uint8_t buffer[64];
      n = read(terminal_.fd(), buffer, sizeof buffer);
      auto now = KeyDecoder::Clock::now();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now);
      if (n < 0 && errno != EINTR && errno != EAGAIN) closed_ = true;
    }
    if (n <= 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) closed_ = true;
  }
  decoder_.Tick(KeyDecoder::Clock::now());
}

}  // namespace vukro
