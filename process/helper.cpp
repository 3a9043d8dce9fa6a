// SPDX-License-Identifier: GPL-2.0-or-later
// RunHelper: a helper program fed, read and ended at its deadline; the path
// that starts kob again.
#include "process/helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "process/signals.h"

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

// The child's side of a start: `fd` as `target`, open across the exec.
bool MoveTo(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

struct Started {
  pid_t pid = -1;
  int error = 0;  // the start failed: why (the exec's own error too)
};

// Forks and runs the program's file in the child. Between the fork and the
// exec the child makes only calls that are safe after a fork in a program
// with threads; an exec that fails sends its errno through `failed`, which
// the exec closes when it succeeds.
Started StartHelper(int program, const std::vector<std::string>& argv, int input, int output, int (&failed)[2]) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Started started;
  // No handler of kob's runs in the child before its signals are reset.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    // Whatever kob ignores, catches or blocks just now (while a game runs,
    // in a thread that takes no signals) is not the helper's.
    for (int sig = 1; sig < NSIG; ++sig) SetSignalAction(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    int error = 0;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (setsid() < 0 || null < 0 || !MoveTo(input, STDIN_FILENO) || !MoveTo(output, STDOUT_FILENO) ||
        !MoveTo(null, STDERR_FILENO) || fcntl(program, F_SETFD, 0) != 0) {
      error = errno ? errno : EIO;
    } else {
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // Open across the exec: a script's interpreter reads it as /dev/fd/N.
      execveat(program, "", args.data(), environ, AT_EMPTY_PATH);
      error = errno;
    }
    while (write(failed[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  const int forkError = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(failed[1]);
  failed[1] = -1;
  if (pid < 0) {
    close(failed[0]);
    started.error = forkError;
    return started;
  }
  int error = 0;
  ssize_t got;
  while ((got = read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(failed[0]);
  failed[0] = -1;
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    started.error = error ? error : EIO;
    return started;
  }
  started.pid = pid;
  return started;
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

HelperProgram HelperProgram::Open(const std::string& path) {
  HelperProgram program;
  program.path_ = path;
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    program.error_ = errno;
    return program;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
    close(fd);
    program.error_ = EACCES;
    return program;
  }
  program.fd_ = fd;
  program.error_ = 0;
  return program;
}

HelperProgram::~HelperProgram() {
  if (fd_ >= 0) close(fd_);
}

HelperProgram::HelperProgram(HelperProgram&& other) noexcept
    : fd_(other.fd_), error_(other.error_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

HelperProgram& HelperProgram::operator=(HelperProgram&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

HelperEnd RunHelper(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                    Clock::time_point deadline, size_t outputLimit, int stopFd) {
  if (path.empty()) {
    HelperEnd end;
    end.error = EINVAL;
    return end;
  }
  return RunHelper(HelperProgram::Open(path), argv, input, deadline, outputLimit, stopFd);
}

HelperEnd RunHelper(const HelperProgram& program, const std::vector<std::string>& argv, const std::string& input,
                    Clock::time_point deadline, size_t outputLimit, int stopFd) {
  HelperEnd end;
  if (!program.Usable()) {
    end.error = program.Error() ? program.Error() : EINVAL;
    return end;
  }
  if (argv.empty() || input.size() > LongestHelperInput) {
    end.error = EINVAL;
    return end;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, failed[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0 ||
      !FillPipe(in[1], input)) {
    end.error = errno ? errno : EIO;
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &failed[0], &failed[1]}) CloseIfOpen(*fd);
    return end;
  }
  CloseIfOpen(in[1]);
  const Started started = StartHelper(program.Fd(), argv, in[0], out[1], failed);
  CloseIfOpen(in[0]);
  CloseIfOpen(out[1]);
  if (started.error != 0) {
    CloseIfOpen(out[0]);
    end.error = started.error;
    return end;
  }
  const pid_t pid = started.pid;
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

std::string OwnDirectory() {
  std::string file;
  if (char* real = realpath("/proc/self/exe", nullptr)) {
    file = real;
    free(real);
  } else {
    file = ownProgramAtStart;
  }
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}
