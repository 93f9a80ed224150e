#include "run/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/run_end.h"
#include "support/scratch_dir.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScratchDir;
using testing::ScriptedRun;

/// Parses `arguments` in a scratch directory holding list.na and reports
/// what the command line decided, or the exit code it ended the run with.
struct Parsed {
  bool ended = false;
  int exitCode = 0;
  bool chaosMode = false;
  bool dupeLogOpen = false;
};

class CommandLineTest : public ::testing::Test {
 protected:
  Parsed Parse(std::vector<std::string> arguments) {
    RunState state(kDosVariant, run_.console(), run_.environment(), std::move(arguments));
    Parsed parsed;
    try {
      ParseCommandLine(state);
    } catch (const RunEnd& end) {
      parsed.ended = true;
      parsed.exitCode = end.exitCode;
    }
    parsed.chaosMode = state.chaosMode;
    parsed.dupeLogOpen = state.dupeLogOpen;
    return parsed;
  }

  void SetUp() override { run_.dir().Write("list.na", "FOO x\r\n"); }

  ScriptedRun run_{kDosVariant};
};

TEST_F(CommandLineTest, ChaosOptionIsTheWholeArgumentInAnyCase) {
  const struct {
    const char* argument;
    bool chaos;
  } cases[] = {
      {"-chaos", true}, {"-CHAOS", true}, {"-Chaos", true},      {"-chaos2", false},
      {"-c", false},    {"chaos", false}, {"\"-chaos\"", false},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse({"list.na", c.argument});
    EXPECT_FALSE(parsed.ended) << c.argument;
    EXPECT_EQ(parsed.chaosMode, c.chaos) << c.argument;
    EXPECT_FALSE(parsed.dupeLogOpen) << c.argument;
  }
}

TEST_F(CommandLineTest, LogOptionNeedsTheColonAndCreatesTheFile) {
  const struct {
    std::vector<std::string> arguments;
    bool logged;
    const char* created;
  } cases[] = {
      {{"list.na", "-l:dupes.txt"}, true, "dupes.txt"},
      {{"list.na", "-L:DUPES.TXT"}, true, "DUPES.TXT"},
      {{"list.na", "-l", "dupes.txt"}, false, nullptr},
      {{"list.na", "-l"}, false, nullptr},
      {{"list.na", "-L"}, false, nullptr},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ended);
    EXPECT_EQ(parsed.dupeLogOpen, c.logged) << c.arguments[1];
    if (c.created != nullptr) {
      EXPECT_TRUE(run_.dir().Exists(c.created)) << c.created;
    }
  }
  EXPECT_FALSE(run_.dir().Exists("dupes.txt") && run_.dir().Read("dupes.txt").size() > 0);
}

TEST_F(CommandLineTest, EveryLogOptionCreatesItsFileEmptied) {
  run_.dir().Write("a.log", "old content");
  const Parsed parsed = Parse({"list.na", "-l:a.log", "-chaos", "-l:b.log"});
  EXPECT_TRUE(parsed.dupeLogOpen);
  EXPECT_TRUE(parsed.chaosMode);
  EXPECT_EQ(run_.dir().Read("a.log"), "");
  EXPECT_TRUE(run_.dir().Exists("b.log"));
}

TEST_F(CommandLineTest, ListFileNameIsTheFirstArgumentEvenIfItLooksLikeAnOption) {
  const Parsed parsed = Parse({"-chaos", "list.na"});
  EXPECT_TRUE(parsed.ended);
  EXPECT_EQ(parsed.exitCode, 255);
  EXPECT_NE(run_.console().grid().RowText(1).find("Konnte \"-chaos\" nicht oeffnen.."),
            std::string::npos);
}

TEST_F(CommandLineTest, BothTemporaryFilesExistEmptyAfterParsing) {
  run_.dir().Write("vukro.$$$", std::string(512, 'x'));
  run_.dir().Write("vukro.$$2", std::string(256, 'y'));
  const Parsed parsed = Parse({"list.na"});
  EXPECT_FALSE(parsed.ended);
  EXPECT_EQ(run_.dir().Read("vukro.$$$"), "");
  EXPECT_EQ(run_.dir().Read("vukro.$$2"), "");
}

}  // namespace
}  // namespace vukro
