#pragma once

namespace vukro {

/// Readies the process before any file is opened: standard input, output
/// and error that the caller left closed are opened on /dev/null, so that
/// no list or temporary file can take their numbers and receive reports;
/// and a file size limit or a pipe whose reader has gone makes a write fail
/// (error 101) instead of killing the program.
void PrepareProcess();

// What BreakHold stands on, one twin per system; the program holds breaks
// only through a BreakHold.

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

/// The one hold on breaks a run has, made by the scope that reports how the
/// run ended. A step that must finish once begun holds from its first
/// change (Hold) and lets go where it ends well (Release); where it fails,
/// the hold stays until the end of its owner's scope, so that the report of
/// that failure cannot be cut either.
class BreakHold {
 public:
  BreakHold() = default;
  /// Drops a break that came while held: by now the failure has been
  /// reported in full, and a late break must not replace its exit code.
  ~BreakHold() {
    if (held_) DiscardHeldBreaks();
  }
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;

  /// Holds breaks from now on.
  void Hold() {
    if (held_) return;
    HoldBreaks();
    held_ = true;
  }
  /// Ends the hold: a break that came meanwhile takes effect now.
  void Release() {
    if (!held_) return;
    held_ = false;
    ReleaseBreaks();
  }
  /// True between Hold and the hold's end.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace vukro
