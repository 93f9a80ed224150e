// A whole run stopped with Escape at the end of a sort pass: whichever pass
// it is, the list stays exactly as it was and the run ends with exit code 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/exit_status.h"
#include "run/run.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::ScriptedKeyboard;
using testing::ScriptedRun;

TEST(StoppedSortTest, EscapeAtTheFirstAMiddleOrTheLastPassLeavesTheListUnchanged) {
  // 130 lines, many of them repeats: passes of 50, 50 and 30, then the last
  // one that finds nothing.
  std::string list;
  for (int i = 0; i < 130; ++i) {
    list += (i % 2 ? "echo." : "ECHO.") + std::to_string(i % 40) + " line " + std::to_string(i) +
            "\r\n";
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> keys;  // one is taken at each pass end
  };
  const Case cases[] = {
      {"first pass", {27}},
      {"a middle pass", {'x', 27}},
      {"the last pass", {'x', 'y', 'z', 27}},
  };
  for (const Variant* variant : {&kDosVariant, &kOs2Variant}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(variant->versionLabel) + ", " + c.what);
      ScriptedKeyboard keyboard;
      for (std::uint8_t key : c.keys) keyboard.Press(key);
      ScriptedRun run(*variant, &keyboard);
      run.dir().Write("list.na", list);
      EXPECT_EQ(run.Start({"list.na", "-l:dupes.log"}), kExitStopped);
      EXPECT_EQ(keyboard.taken(), c.keys.size());
      EXPECT_EQ(run.dir().Read("list.na"), list);
      EXPECT_EQ(run.dir().Read("dupes.log"), "");
      EXPECT_EQ(run.dir().Names(), (std::vector<std::string>{"dupes.log", "list.na"}));
    }
  }
}

}  // namespace
}  // namespace vukro
