#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace vukro {

/// `text` from outside the program (an argument) as the screen shows it: in
/// code page 437, converted from the terminal's encoding. Headless, where
/// nothing is shown, the bytes stay as given.
std::string ScreenText(const RunEnvironment& environment, std::string_view text);

}  // namespace vukro
