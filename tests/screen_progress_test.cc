// The passes' progress as the frame shows it, and their question to stop
// as the keyboard answers it.
#include "run/screen_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_keyboard.h"

namespace vukro {
namespace {

using testing::ScriptedKeyboard;

/// A keyboard whose Escape is still being decoded: it arrives only once the
/// console settles the keys.
class SlowEscapeKeyboard : public ScriptedKeyboard {
 public:
  void Settle() override {
    ++settles;
    if (escapeInFlight) Press(27);
    escapeInFlight = false;
  }
  bool escapeInFlight = false;
  int settles = 0;
};

class ScreenProgressTest : public ::testing::Test {
 protected:
  std::string Bar() const { return console_.grid().Text(26, 51, 12); }
  std::string Status() const { return console_.grid().Text(21, 57, 11); }

  SlowEscapeKeyboard keyboard_;
  Console console_{ConsoleFlavour{}, nullptr, &keyboard_};
  ProgressDisplay display_{console_};
  ScreenProgress progress_{display_, console_};
};

TEST_F(ScreenProgressTest, StartPassShowsTheStatusAndResetsTheBarOnlyWhenAsked) {
  const std::string dots(26, '\xF9');
  progress_.StartPass("Sortiere das Indexfile", true);
  EXPECT_NE(Status().find("Sortiere das Indexfile"), std::string::npos) << Status();
  EXPECT_EQ(Bar(), dots);
  EXPECT_EQ(display_.barLetter, 1);

  progress_.Report('C');
  progress_.Report('B');  // not above C: no change
  EXPECT_EQ(display_.barLetter, 'C');
  EXPECT_EQ(Bar(), "--C" + dots.substr(3));

  progress_.StartPass("Schreibe Indexfile", false);
  EXPECT_EQ(display_.barLetter, 1);
  EXPECT_EQ(Bar(), "--C" + dots.substr(3));  // the bar stays
  progress_.Report('B');                     // rises above 1 again
  EXPECT_EQ(Bar(), "-BC" + dots.substr(3));

  progress_.FinishBar();
  EXPECT_EQ(Bar(), "-BC" + std::string(23, '-'));
}

TEST_F(ScreenProgressTest, EachPassEndTakesOneKeyAndStopsOnlyOnEscape) {
  for (std::uint8_t key :
       {std::uint8_t{'x'}, std::uint8_t{0}, std::uint8_t{0x48}, std::uint8_t{27}}) {
    keyboard_.Press(key);
  }
  EXPECT_FALSE(progress_.StopRequested(false));
  EXPECT_FALSE(progress_.StopRequested(false));  // a key without a character: 0 ...
  EXPECT_FALSE(progress_.StopRequested(false));  // ... and its scan code
  EXPECT_TRUE(progress_.StopRequested(false));
  EXPECT_FALSE(progress_.StopRequested(true));  // nothing waits
  EXPECT_EQ(keyboard_.taken(), 4u);
}

TEST_F(ScreenProgressTest, OnlyTheFinalPassWaitsForAnEscapeStillBeingDecoded) {
  keyboard_.escapeInFlight = true;
  EXPECT_FALSE(progress_.StopRequested(false));
  EXPECT_EQ(keyboard_.settles, 0);
  EXPECT_TRUE(progress_.StopRequested(true));
  EXPECT_EQ(keyboard_.settles, 1);
}

}  // namespace
}  // namespace vukro
