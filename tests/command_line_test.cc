/*
 * Checks what parsing a command line leaves behind: a run that ended with an exit code, or one
 * that goes on with its chaos flag, its duplicate log and its files. The free Parse builds a
 * RunState on the console and environment of a ScriptedRun, passes it to ParseCommandLine and
 * copies the outcome into a Parsed, because the state dies with the call. Table tests take a new
 * run for each row from Fresh, while the other tests use the fixture's run_, whose directory SetUp
 * fills.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScratchDir;
using testing::ScriptedRun;

/// What the command line decided, or the exit code it ended the run with.
struct Parsed {
  bool ended = false;
  // Holds a result only when `ended` is true; otherwise it keeps its 0, so a test on it checks
  // `ended` as well.
  int exitCode = 0;
  bool chaosMode = false;
  bool dupeLogOpen = false;
};

/// Parses `arguments` in the scratch directory of `run`.
Parsed Parse(ScriptedRun& run, std::vector<std::string> arguments) {
  RunState state(kDosVariant, run.console(), run.environment(), std::move(arguments));
  Parsed parsed;
  if (const std::optional<RunEnding> ending = ParseCommandLine(state)) {
    parsed.ended = true;
    parsed.exitCode = ending->exitCode;
  }
  parsed.chaosMode = state.chaosMode;
  parsed.dupeLogOpen = state.dupeLogOpen();
  return parsed;
}

/// Each case parses in a fresh directory holding list.na, so that no case
/// sees the files another one made.
class CommandLineTest : public ::testing::Test {
 protected:
  // Gives each table row its own directory, because run_ lives for a whole test and would carry
  // the log of one row into the next.
  static std::unique_ptr<ScriptedRun> Fresh() {
    auto run = std::make_unique<ScriptedRun>(kDosVariant);
    run->dir().Write("list.na", "FOO x\r\n");
    return run;
  }
  // Hides the free function of the same name inside the fixture, hence the explicit vukro::Parse
  // here and in the table tests.
  Parsed Parse(std::vector<std::string> arguments) {
    return vukro::Parse(run_, std::move(arguments));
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
    const auto run = Fresh();
    const Parsed parsed = vukro::Parse(*run, {"list.na", c.argument});
    EXPECT_FALSE(parsed.ended) << c.argument;
    EXPECT_EQ(parsed.chaosMode, c.chaos) << c.argument;
    EXPECT_FALSE(parsed.dupeLogOpen) << c.argument;
  }
}

TEST_F(CommandLineTest, LogOptionNeedsTheColonAndCreatesTheFile) {
  const struct {
    std::vector<std::string> arguments;
    const char* created;  // null: no log, and no file besides the list
  } cases[] = {
      {{"list.na", "-l:dupes.txt"}, "dupes.txt"},
      {{"list.na", "-L:DUPES.TXT"}, "DUPES.TXT"},
      {{"list.na", "-l", "dupes.txt"}, nullptr},
      {{"list.na", "-l"}, nullptr},
      {{"list.na", "-L"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const auto run = Fresh();
    const Parsed parsed = vukro::Parse(*run, c.arguments);
    EXPECT_FALSE(parsed.ended);
    EXPECT_EQ(parsed.dupeLogOpen, c.created != nullptr);
    // Both temporary files are expected with or without a log, since parsing itself creates them.
    std::vector<std::string> names{"list.na", "vukro.$$$", "vukro.$$2"};
    if (c.created != nullptr) names.insert(names.begin(), c.created);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(run->dir().Names(), names);
  }
}

TEST_F(CommandLineTest, EveryLogOptionCreatesItsFileEmptied) {
  run_.dir().Write("a.log", "old content");
  const Parsed parsed = Parse({"list.na", "-l:a.log", "-chaos", "-l:b.log"});
  EXPECT_TRUE(parsed.dupeLogOpen);
  EXPECT_TRUE(parsed.chaosMode);
  // The earlier log is emptied even though a later option names another file.
  EXPECT_EQ(run_.dir().Read("a.log"), "");
  EXPECT_TRUE(run_.dir().Exists("b.log"));
}

TEST_F(CommandLineTest, ListFileNameIsTheFirstArgumentEvenIfItLooksLikeAnOption) {
  const Parsed parsed = Parse({"-chaos", "list.na"});
  EXPECT_TRUE(parsed.ended);
  EXPECT_EQ(parsed.exitCode, 255);
  // The message quotes -chaos as the name that could not be opened, so it was taken for the list
  // and not for the option.
  EXPECT_NE(run_.console().grid().RowText(1).find("Konnte \"-chaos\" nicht oeffnen.."),
            std::string::npos);
}

TEST_F(CommandLineTest, BothTemporaryFilesExistEmptyAndPrivateAfterParsing) {
  // One left by an earlier run of this user is taken and made private.
  run_.dir().Write("vukro.$$$", std::string(512, 'x'), 0666);
  // With a umask of 0 no permission bits are masked out, so the 0600 expected below must come from
  // the code and not from the environment.
  const mode_t umask = ::umask(0);
  const Parsed parsed = Parse({"list.na"});
  ::umask(umask);
  EXPECT_FALSE(parsed.ended);
  for (const char* name : {"vukro.$$$", "vukro.$$2"}) {
    EXPECT_EQ(run_.dir().Read(name), "") << name;
    struct stat info {};
    ASSERT_EQ(::stat(run_.dir().Path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
}

}  // namespace
}  // namespace vukro
