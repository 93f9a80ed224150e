#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vukro {

/// True for a log option: "-l:" and the log's name, the three characters
/// in any letter case.
bool IsLogOption(std::string_view argument);

/// True for the chaos option: the whole argument "-chaos" in any letter case.
bool IsChaosOption(std::string_view argument);

/// The arguments after the list's name that the run ignores although they
/// look like a misspelt option: each one that begins with '-' (behind any
/// double quotes a split left on it) and is no option; a bare "-l" takes
/// the word after it along, and a "-l:" with nothing after the colon the
/// word after it, the log's name that was meant. In the order given, each
/// as typed; a pair joined by one space.
std::vector<std::string> MisspeltOptions(const std::vector<std::string>& arguments);

/// The lines that name `misspelt`, what MisspeltOptions found, on standard
/// error once the run is over, one line each; empty when there are none.
std::string MisspeltOptionsNotice(const std::vector<std::string>& misspelt);

}  // namespace vukro
