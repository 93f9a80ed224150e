/*
 * Wires a scratch directory, a console and two temporary output files into an environment, then
 * calls Run with it in this process.
 */
#include "support/scripted_run.h"

namespace vukro::testing {

// Only a reference to `variant` is kept, so it must outlive this object.
ScriptedRun::ScriptedRun(const Variant& variant, Keyboard* keyboard, const std::string& parent)
    : variant_(variant),
      dir_(parent),
      console_(variant.console, nullptr, keyboard),
      out_(std::tmpfile()),
      err_(std::tmpfile()) {
  // The environment borrows these descriptors; dir_ and the two streams still own them.
  environment_.dirFd = dir_.fd();
  environment_.stdoutFd = ::fileno(out_);
  environment_.stderrFd = ::fileno(err_);
}

ScriptedRun::~ScriptedRun() {
  std::fclose(out_);
  std::fclose(err_);
}

int ScriptedRun::Start(const std::vector<std::string>& arguments) {
  return Run(variant_, arguments, console_, environment_);
}

}  // namespace vukro::testing
