// SPDX-License-Identifier: GPL-2.0-or-later
// The real terminal console on a pseudo-terminal: what it leaves behind when
// the process ends by an uncaught exception or a crash.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "conio/conio.h"
#include "conio/console.h"

using namespace conio;

namespace {

struct Ended {
  std::string output;  // all the child wrote to the terminal, stderr included
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool modesRestored = false;
};

// Runs `body` in a child on a new 80x25 pseudo-terminal whose console is
// open, and collects what it wrote until it ends (killed after 10 s).
Ended RunOnTerminal(void (*body)()) {
  Ended ended;
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return ended;
  }
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::string why;
    if (!ConsoleOpenTerminal(why)) _exit(99);
    _setcursortype(0);
    kbhit();  // shows the screen, the cursor hidden
    body();
    _exit(98);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the child did not end";
      break;
    }
    struct pollfd in = {master, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child and its terminal are gone
    ended.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  struct termios modes;
  ended.modesRestored = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
  close(master);
  return ended;
}

// The alternate screen was left after it was last entered, and the cursor
// shown again.
void ExpectScreenRestored(const std::string& output) {
  size_t entered = output.rfind("\033[?1049h");
  ASSERT_NE(entered, std::string::npos) << output;
  EXPECT_NE(output.find("\033[?1049l", entered), std::string::npos) << output;
  EXPECT_NE(output.find("\033[?25h", entered), std::string::npos) << output;
}

void ThrowUncaught() {
  try {
    throw std::bad_alloc();
  } catch (...) {
    std::terminate();  // as for an exception that leaves main
  }
}

// A real fault, not a raised signal: the handler returns and the fault
// comes again.
void Crash() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

TEST(TerminalConsole, AnUncaughtExceptionRestoresTheTerminalAndSaysWhat) {
  Ended ended = RunOnTerminal(ThrowUncaught);
  ExpectScreenRestored(ended.output);
  EXPECT_NE(ended.output.find("kob: stopped by an unexpected error: std::bad_alloc"), std::string::npos)
      << ended.output;
  EXPECT_TRUE(ended.modesRestored);
  EXPECT_EQ(ended.signal, SIGABRT);
}

TEST(TerminalConsole, ACrashRestoresTheTerminalAndStillEndsByItsSignal) {
#ifdef KOB_SANITIZED
  // The fault goes on to AddressSanitizer, whose report would fail the run.
  GTEST_SKIP() << "AddressSanitizer reports the deliberate fault";
#endif
  Ended ended = RunOnTerminal(Crash);
  ExpectScreenRestored(ended.output);
  EXPECT_TRUE(ended.modesRestored);
  // The action from before takes over: the default, or a sanitizer's report.
  EXPECT_TRUE(ended.signal == SIGSEGV || ended.output.find("Sanitizer:DEADLYSIGNAL") != std::string::npos)
      << ended.signal << "\n"
      << ended.output;
}
