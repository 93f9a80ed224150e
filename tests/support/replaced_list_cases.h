#pragma once

#include "platform/list_place.h"

namespace vukro::testing {

/// Another program replacing the list while a run opens it, and what the
/// run makes of that: the same on every system.
struct ReplacedListCase {
  const char* what;
  bool atTheLock;  // else between the look at the name and the opening
  int replacements;
  ListRefusal refusal;
};

inline constexpr ReplacedListCase kReplacedListCases[] = {
    {"replaced once before its opening", false, 1, ListRefusal::kNone},
    {"replaced once before its lock", true, 1, ListRefusal::kNone},
    {"replaced before every opening", false, 3, ListRefusal::kUnopenable},
    {"replaced before every lock", true, 3, ListRefusal::kUnopenable},
};

}  // namespace vukro::testing
