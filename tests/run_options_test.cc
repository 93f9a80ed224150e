/*
 * Checks how the words of a command line become a RunOptions value, or none when there are no
 * words. Each table row gives the words and the expected list name, log names, chaos flag and
 * unrecognised options, and one loop parses and compares them. Parsing touches no files, so the
 * rows can use names that do not exist.
 */
#include "run/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vukro {
namespace {

using Words = std::vector<std::string>;

TEST(ParseArguments, WithoutArgumentsAsksForTheUsageScreen) {
  EXPECT_EQ(ParseArguments({}), std::nullopt);
}

TEST(ParseArguments, ReadsTheListTheLogsInOrderAndChaos) {
  // The option has 3 + 297 = 300 characters. Cut at 255, it keeps 255 - 3 = 252 of the name.
  const std::string long300 = "-l:" + std::string(297, 'n');
  const struct {
    const char* what;
    Words arguments;
    std::string listName;
    // An empty vector means no log at all, while one empty string asks for standard output.
    Words logNames;
    bool chaosMode;
    // An option and the name typed apart from it form one entry, joined by a blank.
    Words misspelt;
  } cases[] = {
      {"the list alone", {"list.na"}, "list.na", {}, false, {}},
      {"an option first is the list's name",
       {"-chaos", "-l:x.log"},
       "-chaos",
       {"x.log"},
       false,
       {}},
      {"a list's name of any length, as typed",
       {std::string(300, 'L')},
       std::string(300, 'L'),
       {},
       false,
       {}},
      {"-chaos in any case", {"list.na", "-CHAOS"}, "list.na", {}, true, {}},
      {"-Chaos", {"list.na", "-Chaos"}, "list.na", {}, true, {}},
      {"near misses of -chaos",
       {"list.na", "-chaos2", "-c", "chaos", "\"-chaos\""},
       "list.na",
       {},
       false,
       {"-chaos2", "-c", "\"-chaos\""}},
      {"a log with its name as typed",
       {"list.na", "-L:Dupes.TXT"},
       "list.na",
       {"Dupes.TXT"},
       false,
       {}},
      {"the name apart from -l logs nothing",
       {"list.na", "-l", "dupes.txt"},
       "list.na",
       {},
       false,
       {"-l dupes.txt"}},
      {"-l: alone is standard output", {"list.na", "-l:"}, "list.na", {""}, false, {}},
      {"every log option, in order, chaos between",
       {"list.na", "-l:a.log", "-chaos", "-L:b.log", "-l:a.log"},
       "list.na",
       {"a.log", "b.log", "a.log"},
       true,
       {}},
      {"an option cut at 255 characters keeps 252 of the log's name",
       {"list.na", long300},
       "list.na",
       {std::string(252, 'n')},
       false,
       {}},
      {"words without a dash are ignored unnamed",
       {"list.na", "b.na", "", "l:x"},
       "list.na",
       {},
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<RunOptions> options = ParseArguments(c.arguments);
    // Must stop the test here, because the next lines dereference the optional.
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->listName, c.listName);
    EXPECT_EQ(options->logNames, c.logNames);
    EXPECT_EQ(options->chaosMode, c.chaosMode);
    EXPECT_EQ(options->misspelt, c.misspelt);
  }
}

}  // namespace
}  // namespace vukro
