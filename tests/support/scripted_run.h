#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/scratch_dir.h"

namespace vukro::testing {

/// A headless run in a scratch directory, in-process, with standard output
/// and standard error caught in files.
class ScriptedRun {
 public:
  /// Works in a fresh scratch directory, made in `parent` when given.
  explicit ScriptedRun(const Variant& variant, Keyboard* keyboard = nullptr,
                       const std::string& parent = "");
  ~ScriptedRun();

  ScratchDir& dir() { return dir_; }
  Console& console() { return console_; }
  const RunEnvironment& environment() const { return environment_; }

  /// Runs with `arguments` and returns the exit code.
  int Start(const std::vector<std::string>& arguments);
  std::string out() const { return ReadAllFromStart(::fileno(out_)); }
  std::string err() const { return ReadAllFromStart(::fileno(err_)); }

 private:
  const Variant& variant_;
  ScratchDir dir_;
  Console console_;
  std::FILE* out_;
  std::FILE* err_;
  RunEnvironment environment_;
};

}  // namespace vukro::testing
