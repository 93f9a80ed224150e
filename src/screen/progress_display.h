#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/console.h"

namespace vukro {

/// The code page 437 dot of a bar cell not yet reached.
inline constexpr char kBarDot = '\xF9';

/// The status field on row 11 and the A-to-Z bar on row 12 of the frame,
/// with what the bar remembers between calls.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(Console& console) : console_(console) {}

  /// Blanks the 37-cell field in black and writes `text` centred in it in
  /// light grey; currentAttr stays 7.
  void ShowStatus(std::string_view text);
  /// Turns the bar back into 26 dots and every letterRow entry into "-".
  void ResetBar();
  /// Reveals the bar up to letter `ch` ("[" shows all 26 entries); bytes
  /// outside "A".."[" do nothing.
  void AdvanceBar(std::uint8_t ch);

  /// Starts a pass's reporting: barLetter := 1.
  void StartPass() { barLetter = 1; }
  /// Reports a character: when it rises above barLetter it becomes barLetter
  /// and goes to AdvanceBar.
  void Report(std::uint8_t ch) {
    if (ch > barLetter) {
      barLetter = ch;
      AdvanceBar(ch);
    }
  }

  /// The highest character reported in the current pass.
  std::uint8_t barLetter = 0;
  /// What the bar shows for each letter once passed; 0 (a blank cell)
  /// before the first ResetBar.
  std::array<std::uint8_t, 26> letterRow{};

 private:
  Console& console_;
};

}  // namespace vukro
