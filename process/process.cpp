// SPDX-License-Identifier: GPL-2.0-or-later
// RunProgram and its kin: a program started without a shell, the terminal
// handed over and taken back, signals passed on, its output kept.
#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/handle.h"
#include "process/signals.h"

extern char** environ;

namespace {

volatile sig_atomic_t endRequested = 0;  // SIGTERM or SIGHUP, to be passed on
volatile sig_atomic_t continued = 0;     // kob was continued: perhaps into the foreground

void NoteEndRequest(int sig) { endRequested = sig; }
void NoteContinued(int) { continued = 1; }
void NoteChild(int) {}  // only wakes the wait

// The signal actions and mask while a program runs, and the ones from before
// put back at the end.
class SignalsWhileRunning {
 public:
  // supervised: the keyboard's signals end the program through kob, as
  // SIGTERM and SIGHUP do, instead of reaching it.
  explicit SignalsWhileRunning(bool supervised) {
    sigemptyset(&ignoredHere_);
    std::vector<int> noted = {SIGTERM, SIGHUP};
    if (supervised) {
      noted.insert(noted.end(), {SIGINT, SIGQUIT});
    } else {
      // Ctrl-C and Ctrl-\ are meant for the program, which gets them even
      // when kob was started with them ignored: it owns the keyboard.
      sigaddset(&ignoredHere_, SIGINT);
      sigaddset(&ignoredHere_, SIGQUIT);
      Set(SIGINT, SIG_IGN);
      Set(SIGQUIT, SIG_IGN);
    }
    // Writing the program's output on, and taking the terminal back, from
    // the background: neither may stop or end kob.
    Set(SIGPIPE, SIG_IGN);
    Set(SIGTTOU, SIG_IGN);
    // kob stops itself with SIGTSTP when the program stops: by its default
    // action, whatever the panel had put there. A signal that was ignored
    // when kob started (nohup) stays ignored.
    if (!SignalIgnored(SIGTSTP)) Set(SIGTSTP, SIG_DFL);
    for (int sig : noted)
      if (!SignalIgnored(sig)) Set(sig, NoteEndRequest);
    Set(SIGCHLD, NoteChild);
    Set(SIGCONT, NoteContinued);
    // Those noted are blocked but while kob waits, so none slips in
    // between a look and the wait.
    noted.insert(noted.end(), {SIGCHLD, SIGCONT});
    sigset_t block;
    sigemptyset(&block);
    for (int sig : noted) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &mask_);
    waitMask_ = mask_;
    for (int sig : noted) sigdelset(&waitMask_, sig);
    endRequested = 0;
    continued = 0;
  }
  ~SignalsWhileRunning() {
    for (int sig = 1; sig < NSIG; ++sig)
      if (changed_[sig]) RestoreSignalAction(sig, saved_[sig]);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  SignalsWhileRunning(const SignalsWhileRunning&) = delete;
  SignalsWhileRunning& operator=(const SignalsWhileRunning&) = delete;

  const sigset_t& WaitMask() const { return waitMask_; }
  // The signals the program gets with their default action: those kob
  // ignores for the run only, and the keyboard's.
  const sigset_t& IgnoredHere() const { return ignoredHere_; }

 private:
  // No SA_NOCLDSTOP: a stop wakes the wait too.
  void Set(int sig, void (*handler)(int)) {
    changed_[sig] = SetSignalAction(sig, handler, &saved_[sig]);
    if (changed_[sig] && handler == SIG_IGN && saved_[sig].sa_handler != SIG_IGN) sigaddset(&ignoredHere_, sig);
  }

  struct sigaction saved_[NSIG] {};
  bool changed_[NSIG] = {};
  sigset_t ignoredHere_;
  sigset_t mask_;
  sigset_t waitMask_;
};

// The program starts with the default action for the signals kob ignores
// only while it runs (an ignored signal stays ignored across exec) and with
// no signal blocked; as a job of its own in the terminal's foreground when
// kob has a terminal to hand over. (A supervised one is started by
// SpawnSupervised.)
class SpawnSetup {
 public:
  SpawnSetup(int terminal, const sigset_t& defaults, const int out[2], const int err[2]) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (terminal >= 0) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr_, 0);
      // Done in the new process before exec (and before its output is
      // redirected), so the program never runs in the background of its
      // own terminal.
      posix_spawn_file_actions_addtcsetpgrp_np(&actions_, terminal);
    }
    posix_spawnattr_setflags(&attr_, flags);
    if (out[1] >= 0) posix_spawn_file_actions_adddup2(&actions_, out[1], STDOUT_FILENO);
    if (err[1] >= 0) posix_spawn_file_actions_adddup2(&actions_, err[1], STDERR_FILENO);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  const posix_spawnattr_t* Attributes() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// The terminal kob may hand to the program: its controlling terminal on
// standard input, output or error, with kob's process group in the
// foreground. -1 when there is none (no terminal, or kob runs in the
// background), and the program simply shares kob's process group.
int ForegroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
  return -1;
}

// The program's standard output or error on its way through kob: to kob's
// own, to the copy, and line by line to the caller.
struct Stream {
  int read = -1;
  int own = -1;  // kob's descriptor it is passed on to
  std::string line;
};

constexpr size_t LongestLine = 4096;  // beyond that a line is cut into pieces

// Reads what is there; false at the end of the stream or on an error (a
// pseudo-terminal whose other side has closed gives EIO). copyError: see
// ProgramEnd.
bool PassOn(Stream& stream, const ProgramOutput& output, int& copyError) {
  char buffer[4096];
  const ssize_t got = read(stream.read, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  const size_t length = static_cast<size_t>(got);
  // A closed or full output does not stop the program.
  const std::string bytes(buffer, length);
  if (!output.quiet) WriteAll(stream.own, bytes);
  if (output.copyTo >= 0 && copyError == 0 && !WriteAll(output.copyTo, bytes)) copyError = errno ? errno : EIO;
  for (size_t i = 0; i < length; ++i) {
    const char c = buffer[i];
    if (c == '\n' || stream.line.size() >= LongestLine) {
      if (!stream.line.empty() && stream.line.back() == '\r') stream.line.pop_back();
      if (output.line) output.line(stream.line);
      stream.line.clear();
      if (c == '\n') continue;
    }
    stream.line += c;
  }
  return true;
}

void CloseStream(Stream& stream, const ProgramOutput& output) {
  if (!stream.line.empty() && output.line) output.line(stream.line);
  stream.line.clear();
  close(stream.read);
  stream.read = -1;
}

void EndStream(Stream& stream, const ProgramOutput& output, int& copyError) {
  if (stream.read < 0) return;
  // What the program wrote before it ended is all there; a process it left
  // behind that keeps the pipe open is not waited for.
  fcntl(stream.read, F_SETFL, fcntl(stream.read, F_GETFL) | O_NONBLOCK);
  while (PassOn(stream, output, copyError)) {
    pollfd ready = {stream.read, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) break;
  }
  CloseStream(stream, output);
}

// The way of the program's output to kob: fd[0] the end kob reads, fd[1]
// the end the program writes to. A pipe, or a pseudo-terminal in raw mode.
class Pipe {
 public:
  explicit Pipe(bool wanted, bool terminal = false) {
    if (wanted && !(terminal && OpenPseudoTerminal()) && pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int& end : fd)
      if (end >= 0) close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Take() {  // the read end, now the caller's
    const int end = fd[0];
    fd[0] = -1;
    return end;
  }
  void CloseWriteEnd() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};

 private:
  // Raw: no CR is added before a line feed, and nothing the program writes
  // is taken for a control character of the line.
  bool OpenPseudoTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    int terminal = -1;
    if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
      terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios modes {};
    if (terminal >= 0 && tcgetattr(terminal, &modes) == 0) {
      cfmakeraw(&modes);
      if (tcsetattr(terminal, TCSANOW, &modes) == 0) {
        fd[0] = master;
        fd[1] = terminal;
        return true;
      }
    }
    if (terminal >= 0) close(terminal);
    close(master);
    return false;
  }
};

// The terminal while the program runs: the modes kob had, the program's own
// when it stopped, and which process group is in its foreground.
class TerminalHandover {
 public:
  explicit TerminalHandover(int terminal) : fd_(terminal) { haveModes_ = fd_ >= 0 && tcgetattr(fd_, &kobModes_) == 0; }

  // The program has stopped: kob takes the terminal back with its own modes.
  void TakeBack(pid_t group) {
    if (fd_ < 0 || tcgetpgrp(fd_) != group) return;
    haveProgramModes_ = tcgetattr(fd_, &programModes_) == 0;
    tcsetpgrp(fd_, getpgrp());
    if (haveModes_) tcsetattr(fd_, TCSADRAIN, &kobModes_);
  }

  // kob has been continued: in the foreground, the program gets the
  // terminal back as it left it.
  void HandOver(pid_t group) {
    if (fd_ < 0 || tcgetpgrp(fd_) != getpgrp()) return;
    if (haveProgramModes_) tcsetattr(fd_, TCSADRAIN, &programModes_);
    tcsetpgrp(fd_, group);
  }

  // The program has ended: the terminal is kob's, in kob's modes, when it
  // was the program's (not when kob was sent to the background meanwhile).
  void End(pid_t group) {
    if (fd_ < 0) return;
    const pid_t foreground = tcgetpgrp(fd_);
    if (foreground != group && foreground != getpgrp()) return;
    if (foreground == group) tcsetpgrp(fd_, getpgrp());
    if (haveModes_) tcsetattr(fd_, TCSADRAIN, &kobModes_);
  }

 private:
  int fd_;
  struct termios kobModes_ {};
  struct termios programModes_ {};
  bool haveModes_ = false;
  bool haveProgramModes_ = false;
};

// kob stops as its program did, so the shell sees the job stop; returns
// when it is continued. A process group without a shell's job control
// (orphaned) gets no stop from SIGTSTP, and kob goes on at once.
void StopWithProgram() { raise(SIGTSTP); }

ProgramEnd Failed(const std::string& program, int error) {
  ProgramEnd end;
  end.error = error;
  end.why = program + ": " + strerror(error);
  errno = error;
  return end;
}

}  // namespace

int ExitStatusOf(const ProgramEnd& end) {
  if (!end.started) return 1;
  return end.signaled ? 128 + end.code : end.code;
}

std::string DescribeEnd(const std::string& name, const ProgramEnd& end) {
  if (!end.started) return name + " could not be started: " + end.why;
  if (end.signaled) {
    const char* what = strsignal(end.code);
    return name + " was ended by signal " + std::to_string(end.code) + (what ? std::string(" (") + what + ")" : "");
  }
  if (end.code == 0) return "";
  return name + " ended with exit status " + std::to_string(end.code);
}

void EndByPassedOnSignal(const ProgramEnd& end) {
  if (end.passedOn == 0) return;
  fflush(stdout);
  fflush(stderr);
  signal(end.passedOn, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, end.passedOn);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(end.passedOn);
  _exit(128 + end.passedOn);  // not reached: the default action ends kob
}

namespace {

// kob's environment with the entries given added, an entry of the same
// name replaced, and the names unset left out.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added, const std::vector<std::string>& unset) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string own = *entry;
    const std::string name = own.substr(0, own.find('=') + 1);
    bool replaced = false;
    for (const std::string& add : added) replaced = replaced || add.compare(0, name.size(), name) == 0;
    for (const std::string& gone : unset) replaced = replaced || gone + "=" == name;
    if (!replaced) entries.push_back(own);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// ---- Supervised programs die with kob

// A thread that lives as long as kob, started at its first use, on which
// the supervised programs are forked: the kernel sends a child its parent's
// death signal when the thread that forked it ends, not the process, so no
// thread that may end sooner forks them.
class LastingThread {
 public:
  static LastingThread& Get() {
    // Never ended, never destroyed; a process forked from kob (a test) has
    // none of kob's threads and gets one of its own.
    static std::mutex made;
    static LastingThread* lasting = nullptr;
    std::lock_guard<std::mutex> lock(made);
    if (!lasting || lasting->process_ != getpid()) lasting = new LastingThread;
    return *lasting;
  }
  // Runs the job on the thread, and returns when it has run.
  void Do(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return job_ == nullptr; });
    job_ = &job;
    done_ = false;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
  }

 private:
  LastingThread() {
    SignalFreeThread([this] { Loop(); }).detach();
  }
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return job_ != nullptr && !done_; });
      lock.unlock();
      (*job_)();
      lock.lock();
      job_ = nullptr;
      done_ = true;
      wake_.notify_all();
    }
  }
  const pid_t process_ = getpid();
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
};

// The program's file as posix_spawnp finds it: a name with a slash as it
// is, else the first executable of that name on kob's PATH. "" for none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = dirs.substr(at, colon - at);
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
    at = colon + 1;
  }
  return "";
}

// Everything the child needs, made before the fork: after it, in a process
// with other threads, the child may call async-signal-safe functions only.
struct ChildPlan {
  const char* file;
  char* const* argv;
  char* const* envp;
  int out, err;       // its standard output and error; -1: kob's
  sigset_t defaults;  // signals it gets with their default action
  pid_t parent;       // kob
  int report;         // where the error of a failed exec goes
};

[[noreturn]] void BecomeChild(const ChildPlan& plan) {
  // SIGKILL when kob ends, however it ends; a kob that ended before this
  // line took effect has no child of its own here any more.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
  setpgid(0, 0);
  const int input = open("/dev/null", O_RDONLY);
  if (input > STDIN_FILENO) {
    dup2(input, STDIN_FILENO);
    close(input);
  }
  if (plan.out >= 0) dup2(plan.out, STDOUT_FILENO);
  if (plan.err >= 0) dup2(plan.err, STDERR_FILENO);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&plan.defaults, sig) == 1) SetSignalAction(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.file, plan.argv, plan.envp);
  const int error = errno;
  if (write(plan.report, &error, sizeof error) < 0) {
  }
  _exit(127);
}

// Starts a supervised program: forked on the lasting thread, in a process
// group of its own, standard input from /dev/null, ended with SIGKILL when
// kob ends. 0, or the error number why it could not start.
int SpawnSupervised(char* const* argv, char* const* envp, const sigset_t& defaults, int out, int err, pid_t& pid) {
  const std::string file = FindProgram(argv[0]);
  if (file.empty()) return ENOENT;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const ChildPlan plan{file.c_str(), argv, envp, out, err, defaults, getpid(), report[1]};
  int forkError = 0;
  LastingThread::Get().Do([&] {
    pid = fork();
    if (pid == 0) BecomeChild(plan);
    if (pid < 0) forkError = errno;
  });
  close(report[1]);
  if (forkError != 0) {
    close(report[0]);
    return forkError;
  }
  setpgid(pid, pid);  // also here, so that it holds before the first signal to the group
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof error) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  return 0;
}

// RunProgram, and with supervision RunSupervised.
// A watch (RunProgram's, or the supervision's) may end it early.
ProgramEnd Run(const std::vector<std::string>& argv, const ProgramOutput* output, const Supervision* supervision,
               const ProgramWatch* watch) {
  if (argv.empty()) return Failed("(nothing)", EINVAL);
  std::vector<char*> args = Pointers(argv);
  const std::vector<std::string> environment =
      supervision ? EnvironmentWith(supervision->environment, supervision->unset) : std::vector<std::string>();
  std::vector<char*> envp = Pointers(environment);

  SignalsWhileRunning signals(supervision != nullptr);
  const int terminal = supervision ? -1 : ForegroundTerminal();
  TerminalHandover handover(terminal);
  Pipe outPipe(output != nullptr, output && output->pseudoTerminal), errPipe(output != nullptr);
  if (output && (outPipe.fd[0] < 0 || errPipe.fd[0] < 0)) return Failed(argv[0], errno);

  pid_t pid = 0;
  if (supervision) {
    const int error =
        SpawnSupervised(args.data(), envp.data(), signals.IgnoredHere(), outPipe.fd[1], errPipe.fd[1], pid);
    if (error != 0) return Failed(argv[0], error);
  } else {
    SpawnSetup setup(terminal, signals.IgnoredHere(), outPipe.fd, errPipe.fd);
    const int error = posix_spawnp(&pid, args[0], setup.Actions(), setup.Attributes(), args.data(), environ);
    if (error != 0) return Failed(argv[0], error);
  }
  // Its own group when it has the terminal or is supervised, else kob's.
  const pid_t group = terminal >= 0 || supervision ? pid : 0;
  auto signalProgram = [&](int sig) { kill(group ? -group : pid, sig); };
  // A program asked to end (supervised, or by its watch): SIGKILL for it
  // past this time.
  bool ending = false;
  std::chrono::steady_clock::time_point killAt;
  auto endProgram = [&] {
    if (ending) return;
    ending = true;
    killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(watch->endMilliseconds);
    signalProgram(SIGTERM);
  };
  outPipe.CloseWriteEnd();
  errPipe.CloseWriteEnd();
  Stream streams[2];
  streams[0].read = outPipe.Take();
  streams[0].own = STDOUT_FILENO;
  streams[1].read = errPipe.Take();
  streams[1].own = STDERR_FILENO;

  ProgramEnd end;
  end.started = true;
  for (;;) {
    if (const int sig = endRequested) {
      endRequested = 0;
      end.passedOn = sig;
      if (supervision)
        endProgram();
      else
        signalProgram(sig);
    }
    if (watch && !ending && watch->stopWanted && watch->stopWanted()) {
      end.stopped = true;
      endProgram();
    }
    if (ending && std::chrono::steady_clock::now() >= killAt) signalProgram(SIGKILL);
    if (continued) {
      // Put into the foreground again (fg after bg): the program, still
      // running in the background, gets the terminal back.
      continued = 0;
      if (group) handover.HandOver(group);
    }
    int status = 0;
    const pid_t changed = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (changed < 0 && errno != EINTR) {
      // Nothing left to wait for: whoever took its status, it is gone. A
      // signal already passed on still ends kob.
      const int passedOn = end.passedOn, copyError = end.copyError;
      end = Failed(argv[0], errno);
      end.passedOn = passedOn;
      end.copyError = copyError;
      break;
    }
    if (changed == pid && WIFSTOPPED(status)) {
      handover.TakeBack(group);
      StopWithProgram();
      handover.HandOver(group);
      signalProgram(SIGCONT);
      continue;
    }
    if (changed == pid) {
      end.signaled = WIFSIGNALED(status);
      end.code = end.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    pollfd ready[3];
    nfds_t count = 0;
    for (const Stream& stream : streams)
      if (stream.read >= 0) ready[count++] = {stream.read, POLLIN, 0};
    if (watch && watch->wakeFd >= 0) ready[count++] = {watch->wakeFd, POLLIN, 0};
    // Wakes for output, or for a signal (the program's end among them);
    // one that is being ended, by its bound too.
    timespec untilKill{};
    if (ending) {
      const auto left = std::max(killAt - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0));
      untilKill.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(left).count();
      untilKill.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() % 1000000000;
    }
    const int woke = ppoll(ready, count, ending ? &untilKill : nullptr, &signals.WaitMask());
    if (woke <= 0 || !output) continue;
    for (Stream& stream : streams)
      for (nfds_t i = 0; i < count; ++i)
        if (ready[i].fd == stream.read && ready[i].revents && !PassOn(stream, *output, end.copyError))
          CloseStream(stream, *output);
  }
  if (output)
    for (Stream& stream : streams) EndStream(stream, *output, end.copyError);
  if (group) handover.End(group);
  return end;
}

}  // namespace

ProgramEnd RunProgram(const std::vector<std::string>& argv, const ProgramOutput* output, const ProgramWatch* watch) {
  return Run(argv, output, nullptr, watch);
}

ProgramEnd RunSupervised(const std::vector<std::string>& argv, const Supervision& supervision) {
  const ProgramWatch watch{supervision.wakeFd, supervision.stopWanted, supervision.endMilliseconds};
  return Run(argv, &supervision.output, &supervision, &watch);
}

namespace {

// Output kept out of the terminal, its lines (when lines is not null) up to
// 64 KiB of them; kept counts them.
ProgramOutput QuietOutput(std::vector<std::string>* lines, size_t& kept) {
  constexpr size_t LongestCapture = 64 * 1024;
  ProgramOutput output;
  output.quiet = true;
  if (lines) {
    lines->clear();
    output.line = [lines, &kept](const std::string& line) {
      if (kept + line.size() > LongestCapture) return;
      kept += line.size();
      lines->push_back(line);
    };
  }
  return output;
}

// A probe's environment: no display to open a window on, SDL's dummy
// drivers.
std::vector<std::string> ProbeUnset() { return {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}; }
std::vector<std::string> ProbeEnvironment() { return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}; }

}  // namespace

ProgramEnd RunProbe(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                    std::vector<std::string>* lines) {
  size_t kept = 0;
  Supervision supervision;
  supervision.output = QuietOutput(lines, kept);
  supervision.unset = ProbeUnset();
  supervision.environment = ProbeEnvironment();
  supervision.endMilliseconds = ProbeEndMilliseconds;
  // The bound wakes the wait through a timer of its own.
  const UniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!timer.IsOpen()) return Failed(argv.empty() ? "(nothing)" : argv[0], errno);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(bound, decltype(bound)(1)));
  itimerspec when{};
  when.it_value.tv_sec = nanoseconds.count() / 1000000000;
  when.it_value.tv_nsec = nanoseconds.count() % 1000000000;
  timerfd_settime(timer.Get(), 0, &when, nullptr);
  supervision.wakeFd = timer.Get();
  supervision.stopWanted = [&] {
    uint64_t expired = 0;
    return read(timer.Get(), &expired, sizeof expired) == sizeof expired;
  };
  return RunSupervised(argv, supervision);
}

ProgramEnd RunProbeAside(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                         std::vector<std::string>& lines, const std::atomic<bool>* stop) {
  constexpr size_t LongestCapture = 64 * 1024;
  lines.clear();
  if (argv.empty()) return Failed("(nothing)", EINVAL);
  std::vector<char*> args = Pointers(argv);
  const std::vector<std::string> environment = EnvironmentWith(ProbeEnvironment(), ProbeUnset());
  std::vector<char*> envp = Pointers(environment);
  int out[2];
  if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return Failed(argv[0], errno);
  UniqueFd reading(out[0]);
  sigset_t defaults;  // whatever kob ignores meanwhile, the probe does not
  sigfillset(&defaults);
  pid_t pid = 0;
  const int error = SpawnSupervised(args.data(), envp.data(), defaults, out[1], out[1], pid);
  close(out[1]);
  if (error != 0) return Failed(argv[0], error);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point endAt = Clock::now() + bound;
  Clock::time_point killAt = Clock::time_point::max();
  ProgramEnd end;
  end.started = true;
  std::string partial;
  size_t kept = 0;
  auto take = [&](const std::string& line) {
    if (kept + line.size() > LongestCapture) return;
    kept += line.size();
    lines.push_back(line);
  };
  auto readOutput = [&] {
    char buffer[4096];
    for (ssize_t got; (got = read(reading.Get(), buffer, sizeof buffer)) > 0;) {
      partial.append(buffer, static_cast<size_t>(got));
      for (size_t newline; (newline = partial.find('\n')) != std::string::npos; partial.erase(0, newline + 1))
        take(partial.substr(0, newline));
      if (partial.size() > LongestCapture) partial.clear();
    }
  };
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(pid, &status, WNOHANG);
    if (changed == pid || (changed < 0 && errno != EINTR)) {
      readOutput();
      if (!partial.empty()) take(partial);
      if (changed < 0) return Failed(argv[0], errno);
      end.signaled = WIFSIGNALED(status);
      end.code = end.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
      return end;
    }
    const Clock::time_point now = Clock::now();
    if (!end.stopped && (now >= endAt || (stop && *stop))) {
      end.stopped = true;
      kill(-pid, SIGTERM);
      killAt = now + std::chrono::milliseconds(ProbeEndMilliseconds);
    }
    if (now >= killAt) kill(-pid, SIGKILL);
    // Its end comes without a signal here: a short poll finds it soon.
    pollfd ready{reading.Get(), POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) readOutput();
  }
}
