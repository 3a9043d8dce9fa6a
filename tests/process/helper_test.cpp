// SPDX-License-Identifier: GPL-2.0-or-later
// Helper programs started, fed, read and ended at their bound; the end signals held meanwhile.
#include "process/helper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process.h"
#include "process/signals.h"

namespace {

using Clock = std::chrono::steady_clock;

HelperEnd RunShell(const std::string& script, const std::string& input = "",
                   std::chrono::milliseconds bound = std::chrono::seconds(10), size_t limit = 4096, int stopFd = -1) {
  return RunHelper("/bin/sh", {"sh", "-c", script}, input, Clock::now() + bound, limit, stopFd);
}

// Whether the process still runs (a zombie waiting for its parent does not).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

bool EventuallyGone(pid_t pid) {
  for (int i = 0; i < 200 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Running(pid);
}

}  // namespace

TEST(RunHelper, GivesTheInputAndTakesTheOutputAndTheStatus) {
  const HelperEnd end = RunShell("cat; echo; exit 3", "job ask 100\nend\n");
  EXPECT_TRUE(end.started);
  EXPECT_TRUE(end.exited);
  EXPECT_FALSE(end.killed);
  EXPECT_EQ(end.status, 3);
  EXPECT_EQ(end.output, "job ask 100\nend\n\n");

  const HelperEnd missing = RunHelper("/nonexistent/kob", {"kob"}, "", Clock::now() + std::chrono::seconds(1), 10);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, ENOENT);
  const HelperEnd tooMuch = RunShell("cat", std::string(LongestHelperInput + 1, 'x'));
  EXPECT_FALSE(tooMuch.started);
  EXPECT_EQ(tooMuch.error, EINVAL);
}

// The deadline, the stop and too much output each end the helper and all it
// started, and it is reaped before RunHelper returns.
TEST(RunHelper, EndsTheHelperAndWhatItStartedAtTheBound) {
  struct Case {
    const char* what;
    std::string script;
    std::chrono::milliseconds bound;
    size_t limit;
    bool stop;          // a stop comes after 200 ms
    size_t outputSize;  // 0: just the pids' line
  } cases[] = {
      {"the deadline", "sleep 60 & echo $$ $!; wait", std::chrono::milliseconds(300), 4096, false, 0},
      {"the stop", "sleep 60 & echo $$ $!; wait", std::chrono::seconds(10), 4096, true, 0},
      // A helper that keeps writing, and one that closes its output but
      // does not end.
      {"too much output", "echo $$ 0; while :; do echo xxxxxxxxxxxxxxxx; done", std::chrono::seconds(10), 1000, false,
       1000},
      {"an output closed", "echo $$ 0; exec >&-; sleep 60", std::chrono::milliseconds(300), 4096, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::thread stopper([&] {
      if (!c.stop) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(write(stop[1], "x", 1), 1);
    });
    const HelperEnd end = RunShell(c.script, "", c.bound, c.limit, stop[0]);
    stopper.join();
    close(stop[0]);
    close(stop[1]);
    EXPECT_TRUE(end.started);
    EXPECT_TRUE(end.killed);
    EXPECT_FALSE(end.exited);
    if (c.outputSize) {
      EXPECT_EQ(end.output.size(), c.outputSize);
    }
    std::istringstream pids(end.output);
    pid_t shell = 0, child = 0;
    pids >> shell >> child;
    ASSERT_GT(shell, 0) << end.output;
    EXPECT_EQ(kill(shell, 0), -1);  // reaped
    if (child > 0) {
      EXPECT_TRUE(EventuallyGone(child));
    }
  }
}

// Started from a thread that takes no signals while kob ignores Ctrl-C (as
// while a game runs): the helper has none of it, nor the terminal.
TEST(RunHelper, TheHelperRunsInASessionOfItsOwnWithNoSignalBlockedOrIgnored) {
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &before);
  HelperEnd masks, end;
  std::thread starter = SignalFreeThread([&] {
    // The helper reads its own masks: grep itself, no shell, which blocks
    // every signal for a moment around each program it starts.
    masks = RunHelper("/bin/grep", {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, "",
                      Clock::now() + std::chrono::seconds(10), 4096);
    end = RunShell("readlink /proc/$$/fd/2; echo $(cut -d' ' -f6 /proc/$$/stat) $$");
  });
  starter.join();
  sigaction(SIGINT, &before, nullptr);
  std::istringstream maskLines(masks.output), lines(end.output);
  std::string blocked, ignored, errors, session;
  std::getline(maskLines, blocked);
  std::getline(maskLines, ignored);
  std::getline(lines, errors);
  std::getline(lines, session);
  // Signals 1 to 31, those below the real-time ones (the C library keeps
  // 32 and 33 for itself, ignored across its own spawn).
  auto ordinary = [](const std::string& line) {
    return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16) & ((1ull << 31) - 1);
  };
  ASSERT_EQ(blocked.rfind("SigBlk:\t", 0), 0u) << masks.output;
  ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << masks.output;
  EXPECT_EQ(ordinary(blocked), 0u) << blocked;
  EXPECT_EQ(ordinary(ignored), 0u) << ignored;
  EXPECT_EQ(errors, "/dev/null");
  std::istringstream ids(session);
  pid_t sessionId = 0, pid = 0;
  ids >> sessionId >> pid;
  EXPECT_GT(pid, 0) << end.output;
  EXPECT_EQ(sessionId, pid) << end.output;  // its own session, away from kob's terminal
}

TEST(OwnProgram, StartsThisProgramAgain) {
  EXPECT_EQ(OwnProgram(), "/proc/self/exe");
  char self[4096] = "";
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const HelperEnd end = RunHelper(OwnProgram(), {"again", "--gtest_list_tests", "--gtest_filter=OwnProgram.*"}, "",
                                  Clock::now() + std::chrono::seconds(10), 4096);
  EXPECT_TRUE(end.exited);
  EXPECT_NE(end.output.find("StartsThisProgramAgain"), std::string::npos) << end.output;
}

// A helper opened once runs as it was then, whatever comes to lie at its
// path meanwhile (an upgrade while a game runs); what is no executable
// file is refused when it is opened.
TEST(HelperProgram, RunsTheFileItOpenedWhateverItsPathNamesLater) {
  char dir[] = "/tmp/kob-helper-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/helper", next = path + ".new";
  auto script = [](const std::string& file, const std::string& says) {
    std::ofstream(file) << "#!/bin/sh\necho " << says << "\n";
    chmod(file.c_str(), 0755);
  };
  script(path, "opened");
  const HelperProgram program = HelperProgram::Open(path);
  ASSERT_TRUE(program.Usable());
  script(next, "installed-later");
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
  for (int run = 0; run < 2; ++run) {
    const HelperEnd end = RunHelper(program, {"helper"}, "", Clock::now() + std::chrono::seconds(10), 4096);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "opened\n");
  }

  chmod(path.c_str(), 0644);
  const HelperProgram notExecutable = HelperProgram::Open(path);
  EXPECT_FALSE(notExecutable.Usable());
  EXPECT_EQ(notExecutable.Error(), EACCES);
  EXPECT_FALSE(RunHelper(notExecutable, {"helper"}, "", Clock::now() + std::chrono::seconds(1), 4096).started);
  EXPECT_FALSE(HelperProgram::Open(dir).Usable());  // a directory
  EXPECT_EQ(HelperProgram::Open(path + ".missing").Error(), ENOENT);
  // An executable file that is no program: the exec's own error, and no
  // child left behind.
  std::ofstream(path, std::ios::trunc) << "\x01\x02 no program\n";
  chmod(path.c_str(), 0755);
  const HelperEnd garbage = RunHelper(path, {"helper"}, "", Clock::now() + std::chrono::seconds(1), 4096);
  EXPECT_FALSE(garbage.started);
  EXPECT_EQ(garbage.error, ENOEXEC);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // nothing to reap
  unlink(path.c_str());
  rmdir(dir);
}

TEST(EndSignalGuard, ASignalWaitsUntilTheHoldEndsAndThenEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          signal(sig, SIG_DFL);
          {
            EndSignalGuard held(EndSignalGuard::Hold);
            EXPECT_EQ(held.Pending(), 0);
            raise(sig);
            if (held.Pending() != sig) _exit(3);
            fputs("held, ", stderr);
          }
          fputs("not reached", stderr);
          _exit(4);
        },
        ::testing::KilledBySignal(sig), "^held, $");
  }
  // One that was ignored stays ignored.
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        {
          EndSignalGuard held(EndSignalGuard::Hold);
          raise(SIGHUP);
          if (held.Pending() != 0) _exit(3);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
