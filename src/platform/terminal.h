#pragma once

#include <memory>
#include <string_view>

namespace vukro {

/// The terminal the program draws on and reads keys from, when it runs in
/// one. Every change made to the terminal is undone by Restore(), by the
/// destructor, or, from a signal handler, by EmergencyRestore().
class TerminalSession {
 public:
  /// Opens the terminal to draw on when one of the standard streams is that
  /// terminal and the process is in its foreground: on Linux the controlling
  /// terminal with this process group in the foreground (not a background
  /// job), on Windows an attached console. Returns null otherwise
  /// (headless). Redirecting standard output alone does not make a run
  /// headless. `utf8`: the terminal shows UTF-8.
  static std::unique_ptr<TerminalSession> OpenIfInteractive(bool utf8);

  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// The terminal's descriptor, for output and key input.
  int fd() const { return fd_; }
  /// True when the terminal shows UTF-8.
  bool utf8() const { return utf8_; }
  /// True when `fd` writes to this terminal.
  bool Shows(int fd) const;
  /// The terminal's size at start-up.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  /// Raw input without echo; Ctrl-C still raises SIGINT.
  void EnterRawMode();
  /// Writes all of `bytes` to the terminal.
  void Write(std::string_view bytes);
  /// Restores the terminal's mode, colours and a visible cursor, and discards
  /// keys typed during the run, which would otherwise reach the shell. Safe to
  /// call more than once.
  void Restore();
  /// Restores the open session's terminal using only async-signal-safe calls.
  static void EmergencyRestore();

  /// Sets the row (from 1) where output that is not drawn as a screen is to
  /// start: the row below the frame, the log lines or the error message.
  /// 0 leaves the cursor where the screen put it.
  static void SetRowBelowScreen(int row);
  /// Moves the terminal's cursor to column 1 of the row SetRowBelowScreen
  /// set, once: what follows (a report, a break's text, the shell's next
  /// output) then goes on from there. Writes only the cursor move, and
  /// nothing when no terminal is open; safe in a signal handler and, on
  /// Windows, in the console handler. Call it before writing anything to
  /// the terminal past the screen.
  static void MoveBelowScreen();

 private:
  TerminalSession(int fd, bool utf8, int columns, int rows);

  int fd_;
  bool utf8_;
  int columns_;
  int rows_;
};

}  // namespace vukro
