// SPDX-License-Identifier: GPL-2.0-or-later
// RunHelper: a helper program fed, read and ended at its deadline; the path
// that starts kob again.
#include "process/helper.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The input goes in whole before the helper starts: it fits in any pipe, so
// the write never waits and never meets a reader that has gone.
bool FillPipe(int fd, const std::string& input) {
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t wrote = write(fd, input.data() + done, input.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Waits for the helper's end until the deadline or the stop; true when it
// ended (status filled in).
bool WaitForEnd(pid_t pid, int& status, Clock::time_point deadline, int stopFd) {
  for (;;) {
    const pid_t changed = waitpid(pid, &status, WNOHANG);
    if (changed == pid) return true;
    if (changed < 0 && errno != EINTR) return false;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    // A helper that closed its output is about to end: look again soon.
    pollfd stop = {stopFd, POLLIN, 0};
    if (poll(&stop, stopFd >= 0 ? 1 : 0, left < 5 ? left : 5) > 0) return false;
  }
}

std::string ownProgramAtStart;

// A name without a slash, looked up on PATH as exec would.
std::string FoundOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return "";
    from = colon + 1;
  }
}

}  // namespace

HelperEnd RunHelper(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                    Clock::time_point deadline, size_t outputLimit, int stopFd) {
  HelperEnd end;
  if (path.empty() || argv.empty() || input.size() > LongestHelperInput) {
    end.error = EINVAL;
    return end;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || !FillPipe(in[1], input)) {
    end.error = errno ? errno : EIO;
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) CloseIfOpen(*fd);
    return end;
  }
  CloseIfOpen(in[1]);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Whatever kob ignores or blocks just now (while a game runs, in a thread
  // that takes no signals) is not the helper's.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  CloseIfOpen(in[0]);
  CloseIfOpen(out[1]);
  if (error != 0) {
    CloseIfOpen(out[0]);
    end.error = error;
    return end;
  }
  end.started = true;

  // Its output until it closes it; the deadline, the stop or too much
  // output end it first.
  bool kill = false;
  char buffer[4096];
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      kill = true;
      break;
    }
    pollfd ready[2] = {{out[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int woke = poll(ready, stopFd >= 0 ? 2 : 1, left);
    if (woke < 0 && errno == EINTR) continue;
    if (woke < 0 || (stopFd >= 0 && ready[1].revents)) {
      kill = true;
      break;
    }
    if (woke == 0) continue;
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // its output is closed: it is ending
    if (end.output.size() + static_cast<size_t>(got) > outputLimit) {
      end.output.append(buffer, outputLimit - end.output.size());
      kill = true;
      break;
    }
    end.output.append(buffer, static_cast<size_t>(got));
  }
  CloseIfOpen(out[0]);

  int status = 0;
  if (!kill && WaitForEnd(pid, status, deadline, stopFd)) {
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    return end;
  }
  // The session is its own: nothing it might have left running stays.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.killed = true;
  return end;
}

void NoteOwnProgram(const char* argv0) {
  if (!argv0 || !*argv0) return;
  std::string name = argv0;
  if (name.find('/') == std::string::npos) name = FoundOnPath(name);
  if (name.empty()) return;
  if (char* real = realpath(name.c_str(), nullptr)) {
    ownProgramAtStart = real;
    free(real);
  }
}

std::string OwnProgram() {
  if (access("/proc/self/exe", X_OK) == 0) return "/proc/self/exe";
  return ownProgramAtStart;
}
