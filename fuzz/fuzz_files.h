#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace vukro::fuzzing {

/// Stops the fuzzer with `what` when `holds` is false: a finding.
void Check(bool holds, const char* what);

/// A file in memory without a name (memfd_create), holding `bytes`, open
/// for reading and writing from its start. Nothing is left behind.
File MemoryFile(std::string_view bytes = {});
/// The whole content of `file`, whatever its position.
std::string ReadAll(File& file);

}  // namespace vukro::fuzzing
