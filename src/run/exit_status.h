#pragma once

namespace vukro {

/// The exit codes a run ends with, besides the I/O error numbers of the
/// DOS build's report.
enum ExitStatus : int {
  kExitSuccess = 0,     ///< a complete run
  kExitStopped = 1,     ///< the user stopped the sort with Escape; the list is unchanged
  kExitOs2IoError = 4,  ///< the OS/2 build's I/O error report or keyboard break
  kExitFailure = 255,   ///< the usage screen, an error screen, or the DOS build's keyboard break
};

}  // namespace vukro
