#pragma once

namespace vukro {

/// Readies the process before any file is opened: standard input, output
/// and error that the caller left closed are opened on /dev/null, so that
/// no list or temporary file can take their numbers and receive reports;
/// and a file size limit or a pipe whose reader has gone makes a write fail
/// (error 101) instead of killing the program.
void PrepareProcess();

/// Holds back the keyboard break and the ending signals (SIGTERM, SIGHUP,
/// SIGQUIT), so that none can cut a step that must finish once begun. Holds
/// nest.
void HoldBreaks();
/// Ends one hold; once none is left, a break that came meanwhile takes
/// effect.
void ReleaseBreaks();
/// Ends every hold and drops a break that came meanwhile: once a failure
/// has been reported in full, a late break must not replace its exit code.
void DiscardHeldBreaks();

/// Holds breaks while an object of this type lives.
class BreakHold {
 public:
  BreakHold() { HoldBreaks(); }
  ~BreakHold() { ReleaseBreaks(); }
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;
};

}  // namespace vukro
