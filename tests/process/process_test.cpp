// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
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
