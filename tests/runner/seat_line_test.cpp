// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side's seat while its game runs, against a host's server on
// the loopback and a stand-in game (sleep): what ends the game, what goes
// on, and the line said of each.
#include "runner/seat_line.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <memory>

#include <string>

#include "two_player_game.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;

RunOptions Joiner() {
  RunOptions options;
  options.runner = RunOptions::Native;
  options.peerHost = "alpha";
  return options;
}

// A host's server with a joiner's seat, and a game (sleep) run under the
// seat's watch from a thread of its own; what the host's engine answers
// when asked.
struct Seated {
  explicit Seated(Answer engine = Answer::No) : server(TwoPlayerGame(), nullptr) {
    std::string why;
    started = server.Start(0, why);
    taking = DescribeAndClaim(Loopback, server.Port(), "beta");
    SeatPlay play;
    play.host = "alpha";
    play.command = JoinAgainCommand(Joiner());
    play.tellsBegun = taking.seat.HearsNews();
    play.askHostEngine = [this, engine] {
      ++asked;
      return engine;
    };
    line = std::make_unique<SeatLine>(taking.seat, play);
  }
  // Runs the game (sleep 30 unless told) until it ends: what is said of its end.
  Outcome Play(const std::vector<std::string>& game = {"sleep", "30"}) {
    end = RunProgram(game, nullptr, line->Watch());
    return line->Told(end);
  }

  DescriptionServer server;
  bool started = false;
  SeatTaking taking;
  std::unique_ptr<SeatLine> line;
  std::atomic<int> asked{0};
  ProgramEnd end;
};

TEST(SeatLineWatch, TheRelaysFreshStartEndsTheGameWithTheCommandToJoinAgain) {
  Seated seated;
  ASSERT_TRUE(seated.started);
  ASSERT_EQ(seated.taking.seat.outcome, SeatClaim::Granted)
      << seated.taking.seat.why << " " << seated.taking.described.why;
  seated.server.ServerRestarted();
  const Outcome told = seated.Play();
  EXPECT_TRUE(seated.end.stopped);
  EXPECT_EQ(told.status, 1);
  EXPECT_EQ(told.lines,
            std::vector<std::string>{
                "the relay alpha's server ended; the same command joins the next game: kob --native --peer alpha"});
  EXPECT_EQ(seated.asked, 0);
}

// The host's kob went before the game began: its engine is asked; gone
// too, the game is ended; still answering, the game goes on and ends as
// it would have.
TEST(SeatLineWatch, ALineGoneBeforeTheBeginEndsTheGameOnlyWhenTheHostsEngineIsGoneToo) {
  for (const Answer engine : {Answer::No, Answer::Yes}) {
    Seated seated(engine);
    ASSERT_TRUE(seated.started);
    ASSERT_EQ(seated.taking.seat.outcome, SeatClaim::Granted)
        << seated.taking.seat.why << " " << seated.taking.described.why;
    seated.server.Stop();
    if (engine == Answer::No) {
      const Outcome told = seated.Play();
      EXPECT_TRUE(seated.end.stopped);
      EXPECT_EQ(told.lines, std::vector<std::string>{"alpha's game ended before it began: its host went; to join "
                                                     "when it hosts again: kob --native --peer alpha"});
    } else {
      const Outcome told = seated.Play({"sleep", "1"});
      EXPECT_FALSE(seated.end.stopped);
      EXPECT_EQ(seated.end.code, 0);
      EXPECT_TRUE(told.lines.empty());
    }
    EXPECT_EQ(seated.asked, 1);
  }
}

// After BEGUN the game is let end by itself, nothing asked; a bad end is
// told as the host's going.
TEST(SeatLineWatch, AfterTheBeginAHostGoneIsToldWhenTheGameEndsBadly) {
  Seated seated;
  ASSERT_TRUE(seated.started);
  ASSERT_EQ(seated.taking.seat.outcome, SeatClaim::Granted)
      << seated.taking.seat.why << " " << seated.taking.described.why;
  seated.server.SetEngineStatus(true, 2);
  pollfd news = {seated.line->Watch()->wakeFd, POLLIN, 0};
  ASSERT_EQ(poll(&news, 1, 5000), 1);  // BEGUN came
  seated.server.Stop();
  const Outcome told = seated.Play({"sh", "-c", "sleep 1; exit 255"});
  EXPECT_FALSE(seated.end.stopped);
  EXPECT_EQ(seated.end.code, 255);
  EXPECT_EQ(told.status, 1);
  EXPECT_EQ(told.lines, std::vector<std::string>{"alpha's game ended: its host went"});
  EXPECT_EQ(seated.asked, 0);
}

TEST(SeatLineWatch, TheCommandToJoinAgainIsTheOneTyped) {
  RunOptions options = Joiner();
  options.peerPort = 2400;
  EXPECT_EQ(JoinAgainCommand(options), "kob --native --peer alpha:2400");
  options.runner = RunOptions::DosBox;
  options.join = true;
  options.joinName = "alpha";
  EXPECT_EQ(JoinAgainCommand(options), "kob --dosbox --join=alpha");
  options.runner = RunOptions::Native;
  options.engine = RunOptions::Crispy;
  options.engineChosen = true;
  options.joinName.clear();
  EXPECT_EQ(JoinAgainCommand(options), "kob --native --engine crispy --join");
}

}  // namespace
