// The nesting of break holds, the same on every system: only the first hold
// and the end of the last one reach the system.
#include "platform/break_hold_system.h"
#include "platform/process.h"

namespace vukro {
namespace {

// The program's one thread holds and releases; no handler looks here.
int gHolds = 0;

}  // namespace

void HoldBreaks() {
  if (gHolds++ == 0) BlockBreaks();
}

void ReleaseBreaks() {
  if (gHolds == 0 || --gHolds > 0) return;
  UnblockBreaks();
}

void DiscardHeldBreaks() {
  if (gHolds == 0) return;
  gHolds = 0;
  DropBlockedBreaks();
}

}  // namespace vukro
