#pragma once

#include <cstdint>
#include <string_view>

#include "list/pass_progress.h"
#include "screen/console.h"
#include "screen/progress_display.h"

namespace vukro {

/// The passes' progress on the frame's status field and alphabet bar, and
/// their question to stop answered by an Escape on the console's keyboard.
class ScreenProgress : public PassProgress {
 public:
  /// Shows on `display` and reads the keys of `console`; both must outlive this.
  ScreenProgress(ProgressDisplay& display, Console& console)
      : display_(display), console_(console) {}

  /// ShowStatus, ResetBar when asked, and barLetter back to 1.
  void StartPass(std::string_view status, bool resetBar) override;
  /// Moves the bar on when `ch` rises above barLetter.
  void Report(std::uint8_t ch) override { display_.Report(ch); }
  /// Writes out the whole bar.
  void FinishBar() override;
  /// Takes one waiting key, if any, and says whether it was Escape; before
  /// the final pass's look, lets a key still being decoded arrive.
  bool StopRequested(bool nothingLeft) override;

 private:
  ProgressDisplay& display_;
  Console& console_;
};

}  // namespace vukro
