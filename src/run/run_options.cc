#include "run/run_options.h"

#include "list/short_string.h"
#include "run/misspelt_options.h"

namespace vukro {

std::optional<RunOptions> ParseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  RunOptions options;
  options.listName = arguments.front();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // An option is read as a line of the program holds it: cut at 255
    // characters, so that a log's name keeps at most 252.
    const ShortString argument(arguments[i]);
    if (IsLogOption(argument.view())) {
      options.logNames.emplace_back(argument.view().substr(3));
    } else if (IsChaosOption(argument.view())) {
      options.chaosMode = true;
    }
  }
  options.misspelt = MisspeltOptions(arguments);
  return options;
}

}  // namespace vukro
