/*
 * Converts outside text for display, letting the attached terminal decide how its bytes are
 * decoded.
 */
#include "run/screen_text.h"

#include "screen/cp437.h"

namespace vukro {

std::string ScreenText(const RunEnvironment& environment, std::string_view text) {
  if (environment.terminal == nullptr) return std::string(text);
  return Cp437FromText(text, environment.terminal->utf8());
}

}  // namespace vukro
