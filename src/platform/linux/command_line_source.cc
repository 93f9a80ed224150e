#include "platform/command_line_source.h"

namespace vukro {

// A POSIX program gets its arguments split by the shell that started it.
std::optional<std::string> RawCommandLine() { return std::nullopt; }

}  // namespace vukro
