#pragma once

namespace vukro {

/// The I/O error report's number for a Windows system error code: the codes
/// 2 to 6 keep their numbers, a full disk is 101, anything else 31.
int IoErrorNumberFromWindowsError(unsigned long code);

}  // namespace vukro
