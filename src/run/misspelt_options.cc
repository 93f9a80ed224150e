#include "run/misspelt_options.h"

#include "list/tag_key.h"

namespace vukro {
namespace {

/// What each line of the notice says before the argument it names.
constexpr std::string_view kIgnoredPrefix = "Unbekanntes Argument ignoriert: ";

/// `argument` without the double quotes in front of it: the DOS build keeps
/// quotes typed around an option, which then matches nothing.
std::string_view WithoutLeadingQuotes(std::string_view argument) {
  const std::size_t start = argument.find_first_not_of('"');
  return start == std::string_view::npos ? std::string_view{} : argument.substr(start);
}

/// Begins with '-', as every option does.
bool LooksLikeAnOption(std::string_view argument) {
  return WithoutLeadingQuotes(argument).starts_with('-');
}

/// "-l" alone, or "-l:" with no name: an option that wants a name after it.
bool WantsALogName(std::string_view argument) {
  const ShortString upper = UpperCased(argument);
  return upper.view() == "-L" || upper.view() == "-L:";
}

}  // namespace

bool IsLogOption(std::string_view argument) {
  return argument.size() >= 3 && UpperCased(argument.substr(0, 3)).view() == "-L:";
}

bool IsChaosOption(std::string_view argument) { return UpperCased(argument).view() == "-CHAOS"; }

std::vector<std::string> MisspeltOptions(const std::vector<std::string>& arguments) {
  std::vector<std::string> misspelt;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool option = IsLogOption(argument) || IsChaosOption(argument);
    // The name typed apart from its option is ignored with it.
    const bool nameFollows = WantsALogName(argument) && i + 1 < arguments.size() &&
                             !arguments[i + 1].empty() && !LooksLikeAnOption(arguments[i + 1]);
    if (option) {
      if (nameFollows) misspelt.push_back(arguments[++i]);
    } else if (LooksLikeAnOption(argument)) {
      misspelt.push_back(nameFollows ? argument + ' ' + arguments[++i] : argument);
    }
  }
  return misspelt;
}

std::string MisspeltOptionsNotice(const std::vector<std::string>& misspelt) {
  std::string notice;
  for (const std::string& argument : misspelt) {
    notice.append(kIgnoredPrefix).append(argument).append("\n");
  }
  return notice;
}

}  // namespace vukro
