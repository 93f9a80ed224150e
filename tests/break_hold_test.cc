// The run's one hold on breaks: what a break that came while held does at
// each way the hold can end. No handler is installed: a break that gets
// through ends the program by its signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace vukro {
namespace {

bool Pending(int signal) {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

bool Blocked(int signal) {
  sigset_t blocked;
  return ::sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, signal) == 1;
}

TEST(BreakHold, ABreakHeldTillTheEndOfItsOwnersScopeIsDropped) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    {
      BreakHold breaks;
      EXPECT_FALSE(Blocked(signal));
      breaks.Hold();
      EXPECT_TRUE(breaks.held());
      ASSERT_EQ(::raise(signal), 0);
      EXPECT_TRUE(Pending(signal));
    }
    EXPECT_FALSE(Pending(signal));
    EXPECT_FALSE(Blocked(signal));
  }
}

TEST(BreakHold, OneReleaseEndsItHoweverOftenItWasTaken) {
  BreakHold breaks;
  breaks.Hold();
  breaks.Hold();
  EXPECT_TRUE(Blocked(SIGINT));
  breaks.Release();
  EXPECT_FALSE(breaks.held());
  EXPECT_FALSE(Blocked(SIGINT));
}

TEST(BreakHoldDeathTest, ABreakHeldMeanwhileTakesEffectWhenReleased) {
  EXPECT_EXIT(
      {
        BreakHold breaks;
        breaks.Hold();
        ::raise(SIGINT);
        breaks.Release();
        std::exit(0);  // not reached: the break ends the program first
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace vukro
