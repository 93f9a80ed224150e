#pragma once

#include <string>
#include <vector>

namespace vukro::testing {

/// What a finished program left behind.
struct ProgramResult {
  int exitCode = -1;  ///< the exit code, or 128 + signal when killed
  std::string out;    ///< standard output
  std::string err;    ///< standard error
};

/// Runs `program` with `arguments` in `directory`, headless: in a new
/// session without a controlling terminal, with standard input from
/// /dev/null. Waits for it to end.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory);

/// The paths of the two built executables.
std::string VukroPath();
std::string Vukro2Path();

}  // namespace vukro::testing
