#pragma once

// The break's steps that each system takes in its own way (linux/ and
// win32/signals.cc). What a break writes, where, with which exit code, and
// which half-written file it removes, is the same everywhere (signals.cc).

namespace vukro {

/// Installs the system's handlers of the keyboard break and the ending
/// signals; InstallKeyboardBreak has recorded the style first.
void InstallBreakHandlers();

/// Removes `name` from directory `dirFd`, with nothing but calls that are
/// safe where a break is handled.
void RemoveNameAtBreak(int dirFd, const char* name);

/// Ends the process at once with `code`: no clean-up, no exit handlers.
[[noreturn]] void EndProcessAtOnce(int code);

/// What every ending by a break or a signal does first: the terminal
/// restored, its cursor below the screen (where the break's text and the
/// shell's next output go, not over the frame), and the half-written file
/// named by SetBreakLeftover removed.
void LeaveQuickly();

/// Ends the program as a keyboard break: LeaveQuickly, the break's text
/// ("RunError #307" for the OS/2 form when `ctrlBreak`, Windows' Ctrl-Break
/// key), then the exit code of the program's form.
[[noreturn]] void EndByKeyboardBreak(bool ctrlBreak);

}  // namespace vukro
