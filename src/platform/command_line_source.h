#pragma once

#include <optional>
#include <string>

namespace vukro {

/// The whole command line, program name first, where the platform hands a
/// program one unsplit line (as UTF-8); nothing where it hands over the
/// arguments already split.
std::optional<std::string> RawCommandLine();

}  // namespace vukro
