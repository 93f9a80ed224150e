#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vukro {

/// What a command line asks of a run.
struct RunOptions {
  /// The list file: the first argument, as typed, whatever it looks like.
  std::string listName;
  /// The file of each "-l:" option, in the order given; empty for standard
  /// output. Each one is created or emptied; only the last receives the log.
  std::vector<std::string> logNames;
  /// "-chaos": every surviving line is written as it was read.
  bool chaosMode = false;
  /// The arguments that look like a misspelt option (MisspeltOptions); they
  /// are ignored, and named once the run is over.
  std::vector<std::string> misspelt;
};

/// Reads `arguments` (without the program's own name): the list's name
/// first, then the options in any order; anything else is ignored. None
/// without any argument, which asks for the usage screen.
std::optional<RunOptions> ParseArguments(const std::vector<std::string>& arguments);

}  // namespace vukro
