#pragma once

#include <string>

namespace vukro {

/// Codes of the error screen: the four file operations the command line
/// tests itself.
enum FailCode : int {
  kFailListFile = 1,
  kFailIndexFile = 2,
  kFailSortedFile = 3,
  kFailDupeLog = 4,
};

/// Why one of the run's files could not be opened: what the error screen
/// shows.
struct FailReason {
  FailCode code;
  /// What the screen adds after the code's message; empty where the file
  /// only could not be opened or created.
  std::string note;
};

}  // namespace vukro
