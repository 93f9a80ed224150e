#pragma once

namespace vukro {

/// The exit codes a run ends with, besides the I/O error numbers of the
/// DOS build's report (2, 3, 4, 5, 6, 31, 100, 101, 103), which none of
/// these meets except the OS/2 build's 4.
enum ExitStatus : int {
  kExitSuccess = 0,         ///< a complete run
  kExitStopped = 1,         ///< the user stopped the sort with Escape; the list is unchanged
  kExitOs2IoError = 4,      ///< the OS/2 build's I/O error report or keyboard break
  kExitListChanged = 8,     ///< the list changed while the run worked; it is left as it is
  kExitPartialRewrite = 9,  ///< copying over the list failed part-way; the new list is kept
  kExitUnexpected = 10,     ///< an unforeseen failure, such as running out of memory
  kExitFailure = 255,  ///< the usage screen, an error screen, or the DOS build's keyboard break
};

}  // namespace vukro
