// SPDX-License-Identifier: GPL-2.0-or-later
// The session's order of phases and its teardown, with a runner that notes
// each call: whatever ends the run, what was made is torn down in reverse
// before the end is told, and a phase that stops ends the run with its
// status and lines.
#include "runner/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runner_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Something served that notes when it goes.
class NotedServed : public Served {
 public:
  NotedServed(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  ~NotedServed() override { calls_.push_back(name_ + " gone"); }

 private:
  Calls& calls_;
  std::string name_;
};

// A runner whose phases note their calls; stopAt names the phase that stops
// the run (with status 3 and a line), "" for none.
class NotingRunner : public SessionRunner {
 public:
  NotingRunner(Side side, std::string stopAt) : side_(side), stopAt_(std::move(stopAt)) {}

  bool IwadFor(const std::string&, std::string&, std::string&) const override { return false; }
  Side SideOf(const SessionGame&) const override { return side_; }
  Outcome Settle(SessionGame&) override { return Noted("settle"); }
  Outcome Check(const SessionGame&) override { return Noted("check"); }
  Outcome Ready(const SessionGame&) override { return Noted("ready"); }
  std::unique_ptr<Served> Describe(const SessionGame&, HostInfo&) override {
    calls.push_back("describe");
    return std::make_unique<NotedServed>(calls, "description");
  }
  Outcome Heading(const SessionGame&) const override { return Outcome().Show("Starting it"); }
  ProgramEnd Start(const SessionGame&) override {
    calls.push_back("start");
    ProgramEnd end;
    end.started = true;
    end.code = 4;
    return end;
  }
  Outcome Ended(const ProgramEnd& end) override {
    calls.push_back("ended");
    return {ExitStatusOf(end), "it ended with " + std::to_string(end.code)};
  }

  Calls calls;

 private:
  Outcome Noted(const std::string& phase) {
    calls.push_back(phase);
    return phase == stopAt_ ? Outcome(3, phase + " stops").Warning("said first") : Outcome();
  }

  Side side_;
  std::string stopAt_;
};

struct SessionRun {
  int status;
  std::string out, err;
};

// The program's summary of a launch, left to the session.
void TellTheLaunch(const LaunchRecord& launch, const RunOptions&) {
  printf("KOBLAN.BAT starts the launch of %s\n", launch.game.c_str());
}

SessionRun RunWith(NotingRunner& runner, bool summaryLeftToTheSession = false) {
  LaunchRecord launch;
  launch.connection = LaunchRecord::IPX;
  launch.game = "DOOM2";
  launch.players = 2;
  RunOptions options = RunnerOptions(RunOptions::Native, "", 0, 0);
  if (summaryLeftToTheSession) options.tellLaunch = TellTheLaunch;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunSession(runner, launch, options);
  const std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

TEST(Session, AHostIsDescribedAndToldBeforeTheStartAndTornDownBeforeTheEndIsTold) {
  NotingRunner runner(Side::Host, "");
  const SessionRun run = RunWith(runner);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(runner.calls, (Calls{"settle", "check", "ready", "describe", "start", "description gone", "ended"}));
  EXPECT_EQ(run.out.rfind("Starting it\nThis computer hosts DOOM 2 for 2 players over IPX", 0), 0U) << run.out;
  EXPECT_EQ(run.err, "kob: it ended with 4\n");
}

TEST(Session, APlayerAloneIsToldWhatStartsWithNoBlock) {
  NotingRunner runner(Side::Alone, "");
  const SessionRun run = RunWith(runner);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(runner.calls, (Calls{"settle", "check", "ready", "start", "ended"}));
  EXPECT_EQ(run.out, "Starting it\n");
}

// A summary the program left to the session is told once the game is
// settled, before what starts; never when a phase stops the run first.
TEST(Session, TheLaunchIsToldOnceSettled) {
  for (const Side side : {Side::Host, Side::Alone}) {
    NotingRunner runner(side, "");
    const SessionRun run = RunWith(runner, true);
    EXPECT_EQ(run.out.rfind("KOBLAN.BAT starts the launch of DOOM2\nStarting it\n", 0), 0U) << run.out;
    EXPECT_EQ(run.out.find("KOBLAN.BAT", 1), std::string::npos) << run.out;
  }
  NotingRunner stopped(Side::Host, "check");
  EXPECT_EQ(RunWith(stopped, true).out, "");
}

TEST(Session, APhaseThatStopsEndsTheRunWithItsStatusAndLines) {
  for (const std::string phase : {"settle", "check", "ready"}) {
    SCOPED_TRACE(phase);
    NotingRunner runner(Side::Host, phase);
    const SessionRun run = RunWith(runner);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(runner.calls.back(), phase);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kob: " + phase + " stops\nkob: warning: said first\n");
  }
}

}  // namespace
