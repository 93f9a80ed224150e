#pragma once

namespace vukro {

/// What a keyboard break does in each build.
enum class BreakStyle {
  kDos,  ///< shows "^C" and a line end, exit code 255
  kOs2,  ///< writes "RunError #306 at ..." to standard error, exit code 4
};

/// Makes Ctrl-C (SIGINT) end the program at once as a keyboard break: no
/// clean-up runs, but the terminal is restored and its cursor moved below
/// the screen first. The DOS form's "^C" goes to `breakFd` (the terminal,
/// or standard error when headless). SIGTERM, SIGHUP and SIGQUIT restore
/// the terminal and move the cursor too, but then end the program by that
/// signal, silently, as the shell expects of them.
/// Both remove the file named by SetBreakLeftover.
void InstallKeyboardBreak(BreakStyle style, int breakFd);

/// Names a half-written file the break removes before the program ends:
/// `name` (kept by the caller until ForgetBreakLeftover) in directory `dirFd`.
void SetBreakLeftover(int dirFd, const char* name);
/// The file named by SetBreakLeftover is complete or gone: the break leaves it.
void ForgetBreakLeftover();

}  // namespace vukro
