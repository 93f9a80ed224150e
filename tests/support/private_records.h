#pragma once

#include <string>

namespace vukro::testing {

/// Where the tests of this binary keep the marks of copies in place: a
/// scratch directory, never the user's or the system's.
const std::string& PrivateRecordDirectory();

}  // namespace vukro::testing
