#pragma once

namespace vukro {

/// The I/O error report's number for an errno value: a missing file 2, a
/// missing path 3, too many open files 4, a refusal 5, a bad descriptor 6,
/// a full disk or a closed pipe 101, anything else 31.
int IoErrorNumberFromErrno(int err);

}  // namespace vukro
