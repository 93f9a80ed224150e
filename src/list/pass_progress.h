#pragma once

#include <cstdint>
#include <string_view>

namespace vukro {

/// What the passes over the list need of whoever shows their progress and
/// reads the keyboard: the passes know nothing of the screen.
class PassProgress {
 public:
  virtual ~PassProgress() = default;
  /// Starts a pass: names it with `status`, empties the bar first when
  /// `resetBar`, and forgets the characters reported so far.
  virtual void StartPass(std::string_view status, bool resetBar) = 0;
  /// Reports the character that leads a line the pass has emitted.
  virtual void Report(std::uint8_t ch) = 0;
  /// Shows the whole bar: the pass is through.
  virtual void FinishBar() = 0;
  /// True when the user asks to stop here; `nothingLeft` when the pass has
  /// emitted every line and asks for the last time.
  virtual bool StopRequested(bool nothingLeft) = 0;
};

}  // namespace vukro
