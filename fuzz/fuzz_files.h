#pragma once

#include <string>
#include <string_view>

#include "platform/posix_file.h"

namespace vukro::fuzzing {

/// Stops the fuzzer with `what` when `holds` is false: a finding.
void Check(bool holds, const char* what);

/// The path of `name` in a scratch directory of this process, made on first
/// use (in memory where the system has a tmpfs at /dev/shm).
std::string ScratchPath(std::string_view name);

/// Opens `name` in the scratch directory for reading and writing, emptied.
PosixFile OpenEmpty(std::string_view name);
/// Replaces the content of `name` with `bytes` and opens it for reading.
PosixFile OpenWith(std::string_view name, std::string_view bytes);
/// The whole content of `name`.
std::string ReadAll(std::string_view name);

}  // namespace vukro::fuzzing
