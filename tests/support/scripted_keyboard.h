#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>

#include "screen/console.h"

namespace vukro::testing {

/// A keyboard fed from a queue of bytes: a key waits while the queue holds
/// one. Reading from an empty queue gives Escape, as a headless console does.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  ScriptedKeyboard(std::initializer_list<std::uint8_t> keys) : keys_(keys) {}

  bool KeyWaiting() override { return !keys_.empty(); }
  std::uint8_t ReadKeyChar() override {
    ++taken_;
    if (keys_.empty()) return 27;
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  /// Queues `key` behind the keys already waiting.
  void Press(std::uint8_t key) { keys_.push_back(key); }
  /// Keys still waiting.
  std::size_t waiting() const { return keys_.size(); }
  /// Keys taken so far.
  std::size_t taken() const { return taken_; }

 private:
  std::deque<std::uint8_t> keys_;
  std::size_t taken_ = 0;
};

}  // namespace vukro::testing
