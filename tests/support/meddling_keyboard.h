#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "screen/console.h"

namespace vukro::testing {

/// A keyboard that does something to the files when the sort first looks
/// for a key: another process at work while the run is half done.
class MeddlingKeyboard : public Keyboard {
 public:
  explicit MeddlingKeyboard(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
  bool KeyWaiting() override {
    if (meddle_) std::exchange(meddle_, nullptr)();
    return false;
  }
  std::uint8_t ReadKeyChar() override { return 0; }

 private:
  std::function<void()> meddle_;
};

}  // namespace vukro::testing
