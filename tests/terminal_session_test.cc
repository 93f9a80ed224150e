#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/terminal.h"
#include "screen/terminal_keyboard.h"

namespace vukro {
namespace {

// What a child process found; it reports a failure as a non-zero exit code,
// one code per check, so the parent can name it.
enum Check {
  kOk = 0,
  kNotOpened = 10,
  kStillCanonical,
  kStillEchoing,
  kNoSignals,
  kCrStillTranslated,
  kFlowControlOn,
  kReadBlocks,
  kSuspendOn,
  kNotRestored,
  kKeyWaitingTooEarly,
  kWrongKey,
  kNotHeadless,
  kEmergencyNotRestored,
};

// A pseudo-terminal whose slave side becomes the controlling terminal and
// the standard streams of a child process.
class PtyChild {
 public:
  PtyChild() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slaveName_ = ptsname(master_);
    }
  }
  ~PtyChild() {
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return !slaveName_.empty(); }

  // Runs `body` in a child whose controlling terminal is the pty. `ready`
  // lets the body tell the parent when it waits for input; the parent then
  // types `input`. Returns the child's exit code; what it wrote to the
  // terminal is in output().
  int Run(const std::function<int(int ready)>& body, const std::string& input = "") {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      setsid();
      const int slave = open(slaveName_.c_str(), O_RDWR);  // becomes the controlling terminal
      if (slave < 0) _exit(99);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
      _exit(body(pipeFds[1]));
    }
    close(pipeFds[1]);
    char signal;
    if (read(pipeFds[0], &signal, 1) == 1 && !input.empty()) {
      if (write(master_, input.data(), input.size()) < 0) return -1;
    }
    int status = 0;
    // Drain the terminal while the child runs so that it never blocks on
    // a full buffer.
    while (waitpid(pid, &status, WNOHANG) == 0) Drain(20);
    Drain(0);
    close(pipeFds[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  void Drain(int timeoutMs) {
    pollfd request{master_, POLLIN, 0};
    while (poll(&request, 1, timeoutMs) > 0 && (request.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(n));
      timeoutMs = 0;
    }
  }

  int master_ = -1;
  std::string slaveName_;
  std::string output_;
};

void Ready(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) != 1) _exit(98);
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(TerminalSession, RawModeKeepsSignalsAndRestoreUndoesIt) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run([](int ready) {
    auto terminal = TerminalSession::OpenIfInteractive();
    if (!terminal) return kNotOpened;
    termios before{};
    tcgetattr(terminal->fd(), &before);
    terminal->EnterRawMode();
    termios raw{};
    tcgetattr(terminal->fd(), &raw);
    Ready(ready);
    if ((raw.c_lflag & ICANON) != 0) return kStillCanonical;
    if ((raw.c_lflag & ECHO) != 0) return kStillEchoing;
    if ((raw.c_lflag & ISIG) == 0) return kNoSignals;
    if ((raw.c_iflag & ICRNL) != 0) return kCrStillTranslated;
    if ((raw.c_iflag & IXON) != 0) return kFlowControlOn;
    if (raw.c_cc[VMIN] != 0 || raw.c_cc[VTIME] != 0) return kReadBlocks;
    if (raw.c_cc[VSUSP] != _POSIX_VDISABLE) return kSuspendOn;
    terminal->Restore();
    terminal->Restore();  // a second time changes nothing and writes nothing
    termios after{};
    tcgetattr(terminal->fd(), &after);
    if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag ||
        after.c_cc[VSUSP] != before.c_cc[VSUSP]) {
      return kNotRestored;
    }
    return kOk;
  });
  EXPECT_EQ(result, kOk);
  // Colours back to the terminal's own and the cursor visible, once.
  EXPECT_EQ(Count(pty.output(), "\x1b[0m"), 1) << pty.output();
  EXPECT_EQ(Count(pty.output(), "\x1b[?25h"), 1) << pty.output();
}

TEST(TerminalSession, EmergencyRestoreUndoesRawMode) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run([](int ready) {
    Ready(ready);
    auto terminal = TerminalSession::OpenIfInteractive();
    if (!terminal) return kNotOpened;
    terminal->EnterRawMode();
    TerminalSession::EmergencyRestore();
    termios after{};
    tcgetattr(terminal->fd(), &after);
    if ((after.c_lflag & ICANON) == 0 || (after.c_lflag & ECHO) == 0) {
      return kEmergencyNotRestored;
    }
    return kOk;
  });
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(Count(pty.output(), "\x1b[?25h"), 1) << pty.output();
}

TEST(TerminalSession, HeadlessWhenNoStandardStreamIsATerminal) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run([](int ready) {
    Ready(ready);
    // The controlling terminal is still there; only the streams go.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    return TerminalSession::OpenIfInteractive() ? kNotHeadless : kOk;
  });
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(pty.output(), "");
}

TEST(TerminalKeyboard, ReadsAndDecodesWhatTheTerminalSends) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run(
      [](int ready) {
        auto terminal = TerminalSession::OpenIfInteractive();
        if (!terminal) return kNotOpened;
        terminal->EnterRawMode();
        TerminalKeyboard keyboard(*terminal);
        if (keyboard.KeyWaiting()) return kKeyWaitingTooEarly;
        Ready(ready);
        const std::uint8_t expected[] = {0, 72, 'x', 13, 0, 134, 27};
        for (std::uint8_t key : expected) {
          if (keyboard.ReadKeyChar() != key) return kWrongKey;
        }
        return kOk;
      },
      "\x1b[Ax\r\x1b[24~\x1b");
  EXPECT_EQ(result, kOk);
}

}  // namespace
}  // namespace vukro
