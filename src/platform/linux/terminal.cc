#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/file.h"

namespace vukro {

namespace {

// What EmergencyRestore needs, kept where a signal handler can reach it
// without taking a lock or allocating.
volatile std::sig_atomic_t gFd = -1;
volatile std::sig_atomic_t gRaw = 0;       // the mode was changed
volatile std::sig_atomic_t gModified = 0;  // colours or cursor may be changed
volatile std::sig_atomic_t gRowBelowScreen = 0;
struct termios gOriginal;

// Colours back to the terminal's own, line wrap on, cursor visible.
constexpr char kResetSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h";

/// True when one of the standard streams is the controlling terminal (a
/// terminal that is not, say one handed over by another session, does not
/// count): the terminal the user started the program from.
bool StartedFromTheTerminal() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Asking a terminal for its session works only on the caller's
    // controlling terminal.
    if (isatty(fd) && tcgetsid(fd) != -1) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::OpenIfInteractive(bool utf8) {
  if (!StartedFromTheTerminal()) return nullptr;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;  // no controlling terminal
  // A background job that drew or read keys would be stopped by the
  // terminal at once; it runs as if under cron instead.
  if (tcgetpgrp(fd) != getpgrp()) {
    ::close(fd);
    return nullptr;
  }
  int columns = 80;
  int rows = 25;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  return std::unique_ptr<TerminalSession>(new TerminalSession(fd, utf8, columns, rows));
}

TerminalSession::TerminalSession(int fd, bool utf8, int columns, int rows)
    : fd_(fd), utf8_(utf8), columns_(columns), rows_(rows) {
  gRaw = 0;
  gModified = 0;
  gRowBelowScreen = 0;
  gFd = fd;
}

TerminalSession::~TerminalSession() {
  Restore();
  gFd = -1;
  ::close(fd_);
}

void TerminalSession::EnterRawMode() {
  struct termios mode;
  if (tcgetattr(fd_, &mode) != 0) return;
  if (gRaw == 0) gOriginal = mode;
  mode.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  mode.c_lflag |= ISIG;  // Ctrl-C still interrupts the program
  mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  // A suspended program would leave the terminal raw and the screen half drawn.
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Marked before the change, so that a signal arriving during it still
  // puts the original mode back; restoring an unchanged mode does no harm.
  std::atomic_signal_fence(std::memory_order_seq_cst);  // gOriginal first
  gRaw = 1;
  gModified = 1;
  if (tcsetattr(fd_, TCSANOW, &mode) != 0) gRaw = 0;
}

bool TerminalSession::Shows(int fd) const {
  // The session is on the controlling terminal ("/dev/tty", a device of its
  // own): `fd` shows on it when it is this session's controlling terminal.
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == tcgetsid(fd_);
}

void TerminalSession::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  gModified = 1;
  (void)WriteFully(fd_, bytes);
}

void TerminalSession::Restore() {
  if (gFd != fd_) return;
  EmergencyRestore();
}

void TerminalSession::SetRowBelowScreen(int row) { gRowBelowScreen = row; }

void TerminalSession::MoveBelowScreen() {
  const int fd = gFd;
  const int row = gRowBelowScreen;
  if (fd < 0 || row <= 0) return;
  // Once there, what is written next goes on below; a second call must not
  // take the cursor back up over it.
  gRowBelowScreen = 0;
  // ESC [ row ; 1 H, built by hand: no formatting call is async-signal-safe.
  char text[16] = {'\x1b', '['};
  std::size_t length = 2;
  char digits[8];
  std::size_t count = 0;
  for (int rest = row; rest > 0 && count < sizeof digits; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  while (count > 0) text[length++] = digits[--count];
  for (char ch : {';', '1', 'H'}) text[length++] = ch;
  (void)WriteFully(fd, {text, length});
}

void TerminalSession::EmergencyRestore() {
  int fd = gFd;
  if (fd < 0) return;
  if (gRaw != 0) {
    tcsetattr(fd, TCSANOW, &gOriginal);
    // Keys typed meanwhile were meant for the program, not the next command.
    // (Not TCSAFLUSH: waiting for the output to drain could hang here.)
    tcflush(fd, TCIFLUSH);
    gRaw = 0;
  }
  if (gModified != 0) {
    gModified = 0;
    (void)WriteFully(fd, {kResetSequence, sizeof kResetSequence - 1});
  }
}

}  // namespace vukro
