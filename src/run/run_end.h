#pragma once

namespace vukro {

/// Thrown to end the run from inside a phase (the usage screen, an error
/// screen); Run() catches it and returns the exit code.
struct RunEnd {
  int exitCode;
};

}  // namespace vukro
