#include "run/screen_progress.h"

namespace vukro {
namespace {
constexpr std::uint8_t kEscape = 27;
// The character after Z: AdvanceBar shows all 26 letters for it.
constexpr std::uint8_t kWholeBar = '[';
}  // namespace

void ScreenProgress::StartPass(std::string_view status, bool resetBar) {
  display_.ShowStatus(status);
  if (resetBar) display_.ResetBar();
  display_.StartPass();
}

void ScreenProgress::FinishBar() { display_.AdvanceBar(kWholeBar); }

bool ScreenProgress::StopRequested(bool nothingLeft) {
  // A lone Escape is told from the start of a longer key only after a
  // moment; at the very end there is no later pass end to take it.
  if (nothingLeft) console_.SettleKeys();
  return console_.KeyWaiting() && console_.ReadKeyChar() == kEscape;
}

}  // namespace vukro
