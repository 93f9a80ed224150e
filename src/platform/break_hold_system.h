#pragma once

// What each system does where breaks are held and let go (linux/ and
// win32/process.cc). How holds nest is the same everywhere
// (break_holds.cc): these are called only where the first hold begins and
// the last one ends.

namespace vukro {

/// Holds back the break and the ending signals from now on.
void BlockBreaks();
/// Lets them through again: one that came meanwhile takes effect now.
void UnblockBreaks();
/// Lets them through again, dropping one that came meanwhile.
void DropBlockedBreaks();

}  // namespace vukro
