/*
 * Chooses a rename only if no recorded fact stands against it, else a copy in place.
 */
#include "platform/replace_decision.h"

namespace vukro {

ReplaceWay DecideReplaceWay(const ReplaceFacts& facts) {
  // A sticky directory is an obstacle only without mayReplaceInSticky.
  const bool renameServes =
      !facts.extraLinks && facts.directoryWritable && !facts.directoryAppendOnly &&
      (!facts.directorySticky || facts.mayReplaceInSticky) && !facts.listOnOwnMount &&
      facts.ownerAndGroupKept && facts.attributesKept && !facts.renameRefused;
  return renameServes ? ReplaceWay::kRename : ReplaceWay::kInPlace;
}

}  // namespace vukro
