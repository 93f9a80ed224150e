#pragma once

#include <string>
#include <string_view>

#include "platform/posix_file.h"

namespace vukro::fuzzing {

/// Stops the fuzzer with `what` when `holds` is false: a finding.
void Check(bool holds, const char* what);

/// A file in memory without a name (memfd_create), holding `bytes`, open
/// for reading and writing from its start. Nothing is left behind.
PosixFile MemoryFile(std::string_view bytes = {});
/// The whole content of `file`, whatever its position.
std::string ReadAll(PosixFile& file);

}  // namespace vukro::fuzzing
