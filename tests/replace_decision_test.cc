// The choice between renaming a new file over the list and copying it over
// the list in place, from what is known at each moment of a run.
#include "platform/replace_decision.h"

#include <gtest/gtest.h>

namespace vukro {
namespace {

TEST(ReplaceDecision, RenamesOnlyWhereThatKeepsTheListWhatItIs) {
  const struct {
    const char* what;
    ReplaceFacts facts;
    ReplaceWay way;
  } cases[] = {
      {"nothing in the way", {}, ReplaceWay::kRename},
      {"further hard links", {.extraLinks = true}, ReplaceWay::kInPlace},
      {"a directory the user may not write", {.directoryWritable = false}, ReplaceWay::kInPlace},
      {"an append-only directory", {.directoryAppendOnly = true}, ReplaceWay::kInPlace},
      {"a sticky directory, list and directory someone else's",
       {.directorySticky = true, .mayReplaceInSticky = false},
       ReplaceWay::kInPlace},
      {"a sticky directory, the list the user's own",
       {.directorySticky = true},
       ReplaceWay::kRename},
      {"a bind-mounted list", {.listOnOwnMount = true}, ReplaceWay::kInPlace},
      {"an owner or group the new file cannot take",
       {.ownerAndGroupKept = false},
       ReplaceWay::kInPlace},
      {"an attribute, inode flag or project the new file cannot take",
       {.attributesKept = false},
       ReplaceWay::kInPlace},
      {"the rename refused at the end", {.renameRefused = true}, ReplaceWay::kInPlace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideReplaceWay(c.facts), c.way) << c.what;
  }
}

}  // namespace
}  // namespace vukro
