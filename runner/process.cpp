// SPDX-License-Identifier: GPL-2.0-or-later
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "runner/runner.h"

extern char** environ;

namespace {

// While the program runs, the Ctrl-C and Ctrl-\ typed into the terminal are
// meant for it: kob ignores them, and the program gets them as usual.
class ProgramOwnsKeyboardSignals {
 public:
  ProgramOwnsKeyboardSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~ProgramOwnsKeyboardSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  ProgramOwnsKeyboardSignals(const ProgramOwnsKeyboardSignals&) = delete;
  ProgramOwnsKeyboardSignals& operator=(const ProgramOwnsKeyboardSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// The child starts with the default action for those signals (an ignored
// signal would stay ignored across exec) and with no signal blocked.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Starts and waits for the program; -1 with the error number when it could
// not be started or waited for.
int SpawnAndWait(std::vector<char*>& args, int& error) {
  ProgramOwnsKeyboardSignals keyboard;
  SpawnAttributes attributes;
  pid_t pid;
  error = posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string& why) {
  if (argv.empty()) {
    why = "nothing to run";
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int error = 0;
  const int status = SpawnAndWait(args, error);
  if (status < 0) {
    why = argv[0] + ": " + strerror(error);
    errno = error;
  }
  return status;
}
