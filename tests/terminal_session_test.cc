#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/signals.h"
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
  kNotInteractive,
  kNoTypedAhead,
  kTypedAheadKept,
  kEscapeNotSettled,
  kWrongOutputs,
  kNoLeftover,
  kSignalIgnored,
  kHeadless,
  kOtherTerminal,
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
  const std::string& slaveName() const { return slaveName_; }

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
    status_ = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }
  /// The wait status of the last child.
  int status() const { return status_; }
  /// The terminal's modes as the child left them.
  termios modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }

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
  int status_ = 0;
};

void Ready(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) != 1) _exit(98);
}

// Waits up to five seconds for input on `fd`.
bool InputArrives(int fd) {
  pollfd request{fd, POLLIN, 0};
  return poll(&request, 1, 5000) == 1;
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
    auto terminal = TerminalSession::OpenIfInteractive(true);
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
    auto terminal = TerminalSession::OpenIfInteractive(true);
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
    return TerminalSession::OpenIfInteractive(true) ? kNotHeadless : kOk;
  });
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(pty.output(), "");
}

TEST(TerminalSession, DrawsWhenAnyStandardStreamIsTheControllingTerminal) {
  // Which streams stay on the terminal; the others go to /dev/null, as a
  // redirection does.
  const struct {
    const char* name;
    bool onTerminal[3];
  } cases[] = {
      {"standard output redirected", {true, false, true}},
      {"standard output and error redirected", {true, false, false}},
      {"only standard error left", {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild pty;
    ASSERT_TRUE(pty.ok());
    const int result = pty.Run([&](int ready) {
      Ready(ready);
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) {
        if (!c.onTerminal[fd]) dup2(null, fd);
      }
      return TerminalSession::OpenIfInteractive(true) ? kOk : kHeadless;
    });
    EXPECT_EQ(result, kOk);
  }
}

TEST(TerminalSession, ATerminalThatIsNotTheControllingOneDoesNotCount) {
  PtyChild controlling;
  PtyChild other;
  ASSERT_TRUE(controlling.ok());
  ASSERT_TRUE(other.ok());
  const std::string otherName = other.slaveName();
  const int result = controlling.Run([&](int ready) {
    Ready(ready);
    // A terminal of someone else's session, handed over as every stream.
    const int elsewhere = open(otherName.c_str(), O_RDWR | O_NOCTTY);
    if (elsewhere < 0 || !isatty(elsewhere)) return kOtherTerminal;
    for (int fd = 0; fd <= 2; ++fd) dup2(elsewhere, fd);
    return TerminalSession::OpenIfInteractive(true) ? kNotHeadless : kOk;
  });
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(controlling.output(), "");
}

TEST(TerminalSession, MovesBelowTheScreenOnceAndOnlyWhenARowIsSet) {
  const struct {
    const char* name;
    int row;
    const char* expected;
  } cases[] = {
      {"below the frame", 14, "\x1b[14;1H"},
      {"below the log", 25, "\x1b[25;1H"},
      {"no row: the cursor stays", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild pty;
    ASSERT_TRUE(pty.ok());
    const int result = pty.Run([&](int ready) {
      Ready(ready);
      auto terminal = TerminalSession::OpenIfInteractive(true);
      if (!terminal) return kNotOpened;
      TerminalSession::SetRowBelowScreen(c.row);
      TerminalSession::MoveBelowScreen();
      // What follows goes on from there: the cursor is not taken back up.
      TerminalSession::MoveBelowScreen();
      return kOk;
    });
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(pty.output(), c.expected);
  }
  // Without a terminal there is nothing to move.
  TerminalSession::SetRowBelowScreen(14);
  TerminalSession::MoveBelowScreen();
}

TEST(TerminalKeyboard, ReadsAndDecodesWhatTheTerminalSends) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run(
      [](int ready) {
        auto terminal = TerminalSession::OpenIfInteractive(true);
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

TEST(TerminalSession, ABackgroundJobRunsHeadless) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run([](int ready) -> int {
    Ready(ready);
    // In the terminal's foreground process group: interactive.
    if (!TerminalSession::OpenIfInteractive(true)) return kNotInteractive;
    // A job of its own, as a shell starts one with "&": not in the foreground.
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      _exit(TerminalSession::OpenIfInteractive(true) ? kNotHeadless : kOk);
    }
    int status = 0;
    waitpid(job, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotHeadless;
  });
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(pty.output(), "");
}

TEST(TerminalSession, KnowsWhichDescriptorsWriteToIt) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run([](int ready) {
    Ready(ready);
    auto terminal = TerminalSession::OpenIfInteractive(true);
    if (!terminal) return kNotOpened;
    const int null = open("/dev/null", O_WRONLY);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return kWrongOutputs;
    const bool right = terminal->Shows(1) && terminal->Shows(2) && !terminal->Shows(null) &&
                       !terminal->Shows(pipeFds[1]) && !terminal->Shows(-1);
    return right ? kOk : kWrongOutputs;
  });
  EXPECT_EQ(result, kOk);
}

TEST(TerminalSession, RestoringDiscardsKeysTypedDuringTheRun) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run(
      [](int ready) {
        auto terminal = TerminalSession::OpenIfInteractive(true);
        if (!terminal) return kNotOpened;
        terminal->EnterRawMode();
        Ready(ready);
        if (!InputArrives(terminal->fd())) return kNoTypedAhead;
        terminal->Restore();
        // Raw again, so that a read takes whatever is left at once.
        terminal->EnterRawMode();
        char left[16];
        const ssize_t n = read(terminal->fd(), left, sizeof left);
        terminal->Restore();
        return n == 0 ? kOk : kTypedAheadKept;
      },
      "ls -l\r");
  EXPECT_EQ(result, kOk);
}

TEST(TerminalKeyboard, SettleWaitsOutALoneEscape) {
  PtyChild pty;
  ASSERT_TRUE(pty.ok());
  const int result = pty.Run(
      [](int ready) {
        auto terminal = TerminalSession::OpenIfInteractive(true);
        if (!terminal) return kNotOpened;
        terminal->EnterRawMode();
        TerminalKeyboard keyboard(*terminal);
        Ready(ready);
        if (!InputArrives(terminal->fd())) return kNoTypedAhead;
        // The Escape has come but is not a key until its timeout has passed;
        // Settle waits for that, so that the next look sees it.
        keyboard.Settle();
        if (!keyboard.KeyWaiting()) return kEscapeNotSettled;
        return keyboard.ReadKeyChar() == 27 ? kOk : kWrongKey;
      },
      "\x1b");
  EXPECT_EQ(result, kOk);
}

TEST(KeyboardBreak, CtrlCIsABreakAndKillsEndTheProgramByTheirSignal) {
  struct Case {
    const char* name;
    int signal;
    BreakStyle style;
    int exitCode;      // -1: ended by the signal itself
    const char* text;  // what the break shows on the terminal, without its line end
    int rowBelowScreen;
  };
  const Case cases[] = {
      {"Ctrl-C, DOS", SIGINT, BreakStyle::kDos, 255, "^C", 14},
      {"Ctrl-C, OS/2", SIGINT, BreakStyle::kOs2, 4, "RunError #306 at 00000000", 21},
      {"SIGTERM", SIGTERM, BreakStyle::kDos, -1, nullptr, 25},
      {"SIGHUP", SIGHUP, BreakStyle::kOs2, -1, nullptr, 14},
      {"SIGQUIT", SIGQUIT, BreakStyle::kDos, -1, nullptr, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dir[] = "/tmp/vukro-break-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string leftover = std::string(dir) + "/.list.na.new";
    PtyChild pty;
    ASSERT_TRUE(pty.ok());
    pty.Run([&](int ready) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      auto terminal = TerminalSession::OpenIfInteractive(true);
      if (!terminal) return kNotOpened;
      InstallKeyboardBreak(c.style, terminal->fd());
      terminal->EnterRawMode();
      terminal->Write("\x1b[?25l");
      const int dirFd = open(dir, O_RDONLY | O_DIRECTORY);
      const int file = openat(dirFd, ".list.na.new", O_WRONLY | O_CREAT, 0644);
      if (file < 0) return kNoLeftover;
      SetBreakLeftover(dirFd, ".list.na.new");
      TerminalSession::SetRowBelowScreen(c.rowBelowScreen);
      Ready(ready);
      raise(c.signal);
      return kSignalIgnored;
    });
    if (c.exitCode < 0) {
      EXPECT_TRUE(WIFSIGNALED(pty.status()));
      EXPECT_EQ(WTERMSIG(pty.status()), c.signal);
    } else {
      EXPECT_TRUE(WIFEXITED(pty.status()));
      EXPECT_EQ(WEXITSTATUS(pty.status()), c.exitCode);
    }
    // The terminal is restored first, whatever ends the program.
    const termios after = pty.modes();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(Count(pty.output(), "\x1b[?25h"), 1) << pty.output();
    EXPECT_EQ(Count(pty.output(), "^C"), c.text != nullptr && std::strstr(c.text, "^C") ? 1 : 0);
    // The cursor goes below the screen before the break's text, and before
    // the shell reports the signal.
    const std::string below = "\x1b[" + std::to_string(c.rowBelowScreen) + ";1H";
    EXPECT_EQ(Count(pty.output(), below), 1) << pty.output();
    if (c.text != nullptr) {
      EXPECT_NE(pty.output().find(c.text), std::string::npos) << pty.output();
      EXPECT_LT(pty.output().find(below), pty.output().find(c.text)) << pty.output();
    } else {
      EXPECT_EQ(pty.output().find("RunError"), std::string::npos) << pty.output();
    }
    // The half-written file is gone.
    EXPECT_NE(access(leftover.c_str(), F_OK), 0);
    unlink(leftover.c_str());
    rmdir(dir);
  }
}

}  // namespace
}  // namespace vukro
