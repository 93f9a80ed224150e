#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vukro {

/// How a build splits the one command line a platform may hand over.
enum class SplitRule {
  kDos,  ///< every byte 0..32 separates; quotes and commas are ordinary
  kOs2,  ///< spaces and tabs separate, commas end an argument, quotes group
};

/// The most bytes an argument keeps; further ones are dropped.
inline constexpr std::size_t kMaxArgumentLength = 255;

/// What follows the program's name on a Windows command line: the name runs
/// to the next double quote when it starts with one, else to the first space
/// or tab.
std::string_view SkipProgramName(std::string_view commandLine);

/// Splits the arguments after the program's name by `rule`.
std::vector<std::string> SplitCommandTail(SplitRule rule, std::string_view tail);

}  // namespace vukro
