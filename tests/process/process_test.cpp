// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process.h"

namespace {

ProgramEnd RunShell(const std::string& script, const ProgramOutput* output = nullptr) {
  return RunProgram({"/bin/sh", "-c", script}, output);
}

}  // namespace

TEST(RunProgram, KeepsAnExitStatusApartFromASignal) {
  struct Case {
    const char* script;
    bool signaled;
    int code;
    int status;
  } cases[] = {
      {"exit 0", false, 0, 0},
      {"exit 129", false, 129, 129},
      {"kill -HUP $$", true, SIGHUP, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramEnd end = RunShell(c.script);
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.signaled, c.signaled);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.passedOn, 0);
    EXPECT_EQ(ExitStatusOf(end), c.status);
  }
  const ProgramEnd missing = RunProgram({"kob-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(ExitStatusOf(missing), 1);
  EXPECT_EQ(DescribeEnd("x", missing), "x could not be started: kob-no-such-program: No such file or directory");
}

TEST(RunProgram, PassesSigtermAndSighupOnAndEndsKobByThemAfterwards) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // The program asks for its own end through kob, and ends when it gets it.
    const std::string name = sig == SIGTERM ? "TERM" : "HUP";
    const ProgramEnd end =
        RunShell("trap 'exit 3' " + name + "; kill -" + name + " $PPID; while :; do sleep 0.05; done");
    EXPECT_FALSE(end.signaled);
    EXPECT_EQ(end.code, 3);
    EXPECT_EQ(end.passedOn, sig);
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // kob's own action is back
    EXPECT_EXIT(EndByPassedOnSignal(end), ::testing::KilledBySignal(sig), "");
  }
  EndByPassedOnSignal(RunShell("exit 0"));  // nothing passed on: returns
}

TEST(RunProgram, PassesTheOutputOnLineByLine) {
  std::vector<std::string> lines;
  ProgramOutput output;
  output.line = [&lines](const std::string& line) { lines.push_back(line); };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const ProgramEnd end = RunShell("printf 'one\\r\\ntw'; printf 'o\\n' ; printf 'three' >&2", &output);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\r\ntwo\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "three");
  EXPECT_EQ(ExitStatusOf(end), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

// A program whose C library holds a pipe's output back until it ends (perl's
// does, like DOSBox's) writes each line as it goes on a pseudo-terminal: the
// first line comes while it still runs, and only then is it let go on. Its
// bytes come as written, in the copy too: no CR before a line feed.
TEST(RunProgram, OnAPseudoTerminalEachLineComesWhileTheProgramRuns) {
  char dir[] = "/tmp/kob-pty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string go = std::string(dir) + "/go", copy = std::string(dir) + "/copy";
  const int copyTo = open(copy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(copyTo, 0);
  std::vector<std::string> lines;
  ProgramOutput output;
  output.copyTo = copyTo;
  output.pseudoTerminal = true;
  output.line = [&](const std::string& line) {
    lines.push_back(line);
    if (line == "first") std::ofstream{go};
  };
  // Waits up to 10 s for the go: a line held back would come too late.
  const std::string script =
      "print -t STDOUT ? \"first\\n\" : \"no terminal\\n\"; "
      "for (1 .. 200) { last if -e $ARGV[0]; select(undef, undef, undef, 0.05) } "
      "print -e $ARGV[0] ? \"second\\n\" : \"too late\\n\"; print STDERR \"third\\n\";";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const ProgramEnd end = RunProgram({"perl", "-e", script, go}, &output);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\nsecond\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "third\n");
  close(copyTo);
  EXPECT_EQ(ExitStatusOf(end), 0);
  EXPECT_EQ(end.copyError, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
  std::ifstream in(copy, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "first\nsecond\nthird\n");
  std::filesystem::remove_all(dir);
}

// A copy that cannot be written (a full disk) is told in the end, and
// changes nothing else: the output still reaches kob's own, the status is
// the program's.
TEST(RunProgram, ACopyThatFailsIsToldAndTheStatusStaysTheProgramsOwn) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << "no /dev/full";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "pseudo-terminal" : "pipe");
    std::vector<std::string> lines;
    ProgramOutput output;
    output.copyTo = full;
    output.pseudoTerminal = terminal;
    output.line = [&lines](const std::string& line) { lines.push_back(line); };
    ::testing::internal::CaptureStdout();
    const ProgramEnd end = RunShell("echo one; echo two; exit 4", &output);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo\n");
    EXPECT_EQ(end.copyError, ENOSPC);
    EXPECT_EQ(ExitStatusOf(end), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  }
  close(full);
}

// A supervised program: its own process group, no terminal to read, the
// environment given; an end signal to kob (SIGINT among them) ends it with
// SIGTERM, past a bound with SIGKILL; the caller's stop ends it too.
TEST(RunSupervised, EndsTheProgramOnAnEndSignalOrTheCallersStop) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Supervision supervision;
    supervision.environment = {"KOB_TEST_WORD=given", "HOME=/nowhere"};
    std::vector<std::string> lines;
    supervision.output.quiet = true;
    supervision.output.line = [&lines](const std::string& line) { lines.push_back(line); };
    const ProgramEnd end =
        RunSupervised({"/bin/sh", "-c",
                       "echo \"$KOB_TEST_WORD $HOME $(ps -o pgid= -p $$ | tr -d ' ') $$\"; read x || echo no input; "
                       "kill -" +
                           std::to_string(sig) + " $PPID; while :; do sleep 0.05; done"},
                      supervision);
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream words(lines[0]);
    std::string word, home;
    pid_t group = 0, pid = 0;
    words >> word >> home >> group >> pid;
    EXPECT_EQ(word, "given");
    EXPECT_EQ(home, "/nowhere");
    EXPECT_EQ(group, pid);  // a process group of its own
    EXPECT_EQ(lines[1], "no input");
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.code, SIGTERM);
    EXPECT_EQ(end.passedOn, sig);
    EXPECT_FALSE(end.stopped);
  }

  // One that ignores SIGTERM gets SIGKILL at the bound.
  Supervision stubborn;
  stubborn.output.quiet = true;
  const ProgramEnd killed =
      RunSupervised({"/bin/sh", "-c", "trap '' TERM; kill -TERM $PPID; while :; do sleep 0.05; done"}, stubborn);
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.code, SIGKILL);
  EXPECT_EQ(killed.passedOn, SIGTERM);

  // The caller's stop, woken by its pipe.
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  Supervision stop;
  stop.output.quiet = true;
  stop.wakeFd = wake[0];
  bool asked = false;
  stop.output.line = [&](const std::string&) { asked = write(wake[1], "!", 1) == 1; };
  stop.stopWanted = [&] {
    char byte;
    return asked && read(wake[0], &byte, 1) == 1;
  };
  const ProgramEnd stopped = RunSupervised({"/bin/sh", "-c", "echo ready; while :; do sleep 0.05; done"}, stop);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.passedOn, 0);
  EXPECT_TRUE(stopped.signaled);
  EXPECT_EQ(stopped.code, SIGTERM);
  close(wake[0]);
  close(wake[1]);
}

namespace {

// Whether each process is gone or has ended (a zombie that whoever
// inherited it has yet to reap), asked for a while.
bool AllEnded(const std::string& pids) {
  std::istringstream words(pids);
  for (std::string pid; words >> pid;) {
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string line;
      ended = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
      if (!ended) usleep(10000);
    }
    if (!ended) return false;
  }
  return true;
}

}  // namespace

// A probe: no display, no input, its own process group, and a bound past
// which its whole group is ended, SIGKILL for one that ignores SIGTERM.
TEST(RunProbe, NeverOpensAWindowNorOutlivesItsBound) {
  setenv("DISPLAY", ":7", 1);
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  setenv("XAUTHORITY", "/tmp/kob-xauthority", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  std::vector<std::string> lines;
  const ProgramEnd asked = RunProbe({"/bin/sh", "-c",
                                     "echo \"${DISPLAY-none} ${WAYLAND_DISPLAY-none} ${XAUTHORITY-none} "
                                     "$SDL_VIDEODRIVER $SDL_AUDIODRIVER $(readlink /proc/self/fd/0)\"; "
                                     "read x || echo no input; env | grep -c -e '^DISPLAY=' -e '^XAUTHORITY='"},
                                    std::chrono::seconds(30), &lines);
  EXPECT_EQ(ExitStatusOf(asked), 1);  // grep counted none
  EXPECT_FALSE(asked.stopped);
  EXPECT_EQ(lines, (std::vector<std::string>{"none none none dummy dummy /dev/null", "no input", "0"}));
  EXPECT_STREQ(getenv("DISPLAY"), ":7");  // kob's own is as it was
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XAUTHORITY");
  unsetenv("SDL_VIDEODRIVER");

  struct Case {
    const char* name;
    std::string script;
    int signal;  // the one that ended it
  } cases[] = {
      // A question that never answers, with a child of its own in its group.
      {"never answers", "sleep 60 & echo $$ $!; wait", SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; sleep 60 & echo $$ $!; while :; do sleep 0.05; done", SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramEnd end = RunProbe({"/bin/sh", "-c", c.script}, std::chrono::milliseconds(200), &lines);
    EXPECT_TRUE(end.stopped);
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.code, c.signal);
    EXPECT_EQ(end.passedOn, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(AllEnded(lines[0])) << lines[0];  // all of its group ended
  }

  // Ctrl-C while it runs: the probe is ended and the caller told.
  const ProgramEnd interrupted =
      RunProbe({"/bin/sh", "-c", "kill -INT $PPID; while :; do sleep 0.05; done"}, std::chrono::seconds(30));
  EXPECT_FALSE(interrupted.stopped);
  EXPECT_EQ(interrupted.passedOn, SIGINT);
  EXPECT_EQ(interrupted.code, SIGTERM);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // kob's own action is back
}

// However kob ends, SIGKILL included, a supervised program does not outlive
// it, also one started from a thread that ended long before kob.
TEST(RunSupervised, TheProgramDoesNotOutliveKob) {
  const std::string pidFile = testing::TempDir() + "kob-supervised-" + std::to_string(getpid());
  std::remove(pidFile.c_str());
  const pid_t kob = fork();
  ASSERT_GE(kob, 0);
  if (kob == 0) {
    // A first program from a thread that ends at once; the one that stays
    // from another.
    Supervision quick;
    quick.output.quiet = true;
    std::thread([&] { RunSupervised({"/bin/sh", "-c", "exit 0"}, quick); }).join();
    std::thread([&] {
      Supervision supervision;
      supervision.output.quiet = true;
      RunSupervised(
          {"/bin/sh", "-c", "echo $$ > " + pidFile + ".new && mv " + pidFile + ".new " + pidFile + " && exec sleep 60"},
          supervision);
    }).detach();
    for (;;) pause();
  }
  // The stand-in for kob ends with the test whatever fails, or it would hold
  // the test's output open for ever.
  struct EndedAtLast {
    pid_t pid;
    ~EndedAtLast() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } ended{kob};
  std::string pid;
  for (int i = 0; i < 3000 && pid.empty(); ++i) {  // 30 s: the sanitizer build under load is slow
    std::ifstream(pidFile) >> pid;
    if (pid.empty()) usleep(10000);
  }
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(!AllEnded(pid));  // it runs
  kill(kob, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(kob, &status, 0), kob);
  ended.pid = 0;
  EXPECT_TRUE(AllEnded(pid));
  std::remove(pidFile.c_str());
}
