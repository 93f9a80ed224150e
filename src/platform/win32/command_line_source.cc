#include "platform/command_line_source.h"

#include "platform/win32/paths.h"

namespace vukro {

// Windows hands a program one line; each build splits it by its own rule.
std::optional<std::string> RawCommandLine() { return WideToUtf8(GetCommandLineW()); }

}  // namespace vukro
