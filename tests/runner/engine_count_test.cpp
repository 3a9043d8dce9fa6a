// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting engine's count of players: its query's answer read, and the
// watch that tells the description's server.
#include "runner/engine_count.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "net/description_service.h"
#include "two_player_game.h"

TEST(EngineCount, TheQueryAnswersPlayersColumnIsRead) {
  const std::vector<std::string> header = {"Querying '127.0.0.1:2342'...", "",
                                           "Ping Address           Players Description", std::string(70, '=')};
  struct Case {
    std::string row;
    bool found;
    int players;
  } cases[] = {
      {"   1 127.0.0.1:2342        2/8 Unnamed server", true, 2},
      {"   0 127.0.0.1:2342        0/4 (DOOM 2: Hell on Earth) (game running) kob", true, 0},
      {"  12 10.0.0.1:10666       11/16 x/y", true, 11},
      {"   1 127.0.0.1:2342        ?/8 Unnamed server", false, 0},
      {"   1 127.0.0.1             2/4 (doom2) (game running) Unnamed server", true, 2},
      {"   1 127.0.0.1", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = header;
    lines.push_back(c.row);
    int players = -1;
    EXPECT_EQ(PlayersInQueryAnswer(lines, players), c.found) << c.row;
    if (c.found) {
      EXPECT_EQ(players, c.players) << c.row;
    }
  }
  int players = 0;
  EXPECT_FALSE(
      PlayersInQueryAnswer({"Querying '127.0.0.1:2342'...", "", "No response from '127.0.0.1:2342'"}, players));
  EXPECT_FALSE(PlayersInQueryAnswer({std::string(70, '=')}, players));
}

// A stand-in query that answers two players: the description then says the
// engine is up with two in the game, and the game has begun; one that hangs
// is ended at its bound and says the engine is down; the watch's end does
// not wait for a question under way.
TEST(EngineCount, TheWatchTellsTheServerWhatTheQueryFound) {
  char dir[] = "/tmp/kob-engine-count-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string answers = std::string(dir) + "/answers", hangs = std::string(dir) + "/hangs";
  std::ofstream(answers) << "#!/bin/sh\necho \"$DISPLAY\" > " << dir << "/display\necho x\necho "
                         << std::string(70, '=') << "\necho '   1 127.0.0.1:2342        2/8 Unnamed server'\n";
  std::ofstream(hangs) << "#!/bin/sh\nexec sleep 60\n";
  chmod(answers.c_str(), 0755);
  chmod(hangs.c_str(), 0755);
  setenv("DISPLAY", ":77", 1);

  for (const auto& [query, up] : {std::pair{answers, true}, std::pair{hangs, false}}) {
    SCOPED_TRACE(query);
    DescriptionServer server(TwoPlayerGame(), nullptr);
    std::string why;
    ASSERT_TRUE(server.Start(0, why)) << why;
    const auto start = std::chrono::steady_clock::now();
    DescribeResult result;
    {
      EngineWatch watch({query, "-query", "127.0.0.1:2342"}, &server);
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        result = AskDescription(0x7f000001, server.Port());
        if (result.outcome == DescribeResult::Described && result.description.engine != GameDescription::Untold) break;
        poll(nullptr, 0, 50);
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(EngineQueryMilliseconds + 2000));
    ASSERT_EQ(result.outcome, DescribeResult::Described) << result.why;
    EXPECT_EQ(result.description.engine, up ? GameDescription::Up : GameDescription::Down);
    EXPECT_EQ(result.description.inGame, up ? 2 : 0);
    EXPECT_EQ(result.description.running, up);
  }
  std::string display;
  std::getline(std::ifstream(std::string(dir) + "/display"), display);
  EXPECT_EQ(display, "") << "the query got the display";
  unsetenv("DISPLAY");
  std::filesystem::remove_all(dir);
}
