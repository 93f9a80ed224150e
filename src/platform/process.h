#pragma once

#include <signal.h>

namespace vukro {

/// Readies the process before any file is opened: standard input, output
/// and error that the caller left closed are opened on /dev/null, so that
/// no list or temporary file can take their numbers and receive reports;
/// and a file size limit makes a write fail (error 101) instead of killing
/// the program.
void PrepareProcess();

/// Holds back the signals of a keyboard break while an object of this type
/// lives, so that a break cannot cut a step that must finish once begun; a
/// break that came meanwhile takes effect when the object goes.
class BreakHold {
 public:
  BreakHold();
  ~BreakHold();
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace vukro
