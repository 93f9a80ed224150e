#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace vukro {

/// Turns the bytes a terminal sends into the key bytes of a PC keyboard.
/// Pure: fed bytes and the time they arrived, it never reads anything.
/// An Escape byte alone is the Escape key once no further byte has come for
/// kEscapeTimeout; escape sequences of cursor and function keys become 0 and
/// the key's scan code; sequences it does not know are dropped.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  /// Takes one byte that arrived at `now`.
  void Feed(std::uint8_t byte, Clock::time_point now);
  /// Lets time pass: a pending Escape older than the timeout becomes a key.
  void Tick(Clock::time_point now);

  /// True when a decoded key byte is ready.
  bool HasKey() const { return !ready_.empty(); }
  /// Takes the next decoded key byte.
  std::uint8_t TakeKey();
  /// True while an Escape or an unfinished sequence waits for its timeout.
  bool Pending() const { return !pending_.empty(); }
  /// When the pending bytes time out.
  Clock::time_point Deadline() const { return pendingSince_ + kEscapeTimeout; }
  /// How long, as of `now`, a reader may wait for more bytes before Tick has
  /// something to decide: -1 (no limit) when nothing is pending, else the
  /// time to the deadline in whole milliseconds, rounded up, at least 0.
  int WaitMilliseconds(Clock::time_point now) const;

 private:
  void Decode(bool final);

  std::string pending_;
  Clock::time_point pendingSince_{};
  std::deque<std::uint8_t> ready_;
};

}  // namespace vukro
