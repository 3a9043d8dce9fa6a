// SPDX-License-Identifier: GPL-2.0-or-later
// A stranger on the simulated LAN against the seats of a hosting kob and of
// a relay: a script of its own (stranger.py) speaks kob's description
// protocol from the stranger's computer, which has a second address; each
// test reads what kob says. The real engines; every host with --no-upnp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "lan_player.h"
#include "netns.h"

using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});
const std::string Ipx3 = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});

// The stranger's computer: machine 3, also at 10.77.0.33.
constexpr int Evil = 3;
const char* const EvilSecond = "10.77.0.33";

std::vector<std::string> Stranger(std::initializer_list<std::string> words) {
  std::vector<std::string> argv = {"/usr/bin/python3", KOB_E2E_DIR "/stranger.py"};
  argv.insert(argv.end(), words);
  return argv;
}

bool GiveTheStrangerASecondAddress(SimulatedLan& lan) {
  return lan.Ip({"-n", lan.Machine(Evil), "addr", "add", std::string(EvilSecond) + "/24", "dev", "eth0"});
}

// Waits for the line, bounded.
::testing::AssertionResult WaitForLine(const Player& player, const std::string& line, int timeoutMs = GameMs) {
  return WaitUntil([&] { return player.kob.History().find(line) != std::string::npos; }, line, timeoutMs)
         << "\n"
         << player.kob.History();
}

}  // namespace

// A stranger's claims from its two addresses take every free seat of a
// hosting kob (--wait 20) and of a relay (--wait 20): one address holds
// one seat whose game has not joined, and both are given back, the host's
// lines saying why, well within a minute of the claims (the wait plus the
// game's 15 s to start); a real player turned away meanwhile then gets in.
TEST(StrangerE2E, AStrangersClaimsKeepNoPlayerOutPastTheirBound) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  for (const bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "relay" : "host");
    SimulatedLan lan(3);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    ASSERT_TRUE(GiveTheStrangerASecondAddress(lan)) << lan.Failure();
    Player host(lan, 1, relay ? Ipx2 : Ipx3, "alpha"), beta(lan, 2, Ipx2, "beta");
    if (relay) {
      ASSERT_TRUE(host.Launch({"--native", "--serve", "--wait", "20"}, {"F2"}));
      ASSERT_TRUE(host.kob.WaitForText("until kob is ended (Ctrl-C)", GameMs));
    } else {
      ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "--wait", "20", "-nosound"}, {"F2"}));
      ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
    }
    const auto claimed = std::chrono::steady_clock::now();
    e2e::InNamespace evil(lan.Machine(Evil),
                          Stranger({"claim", SimulatedLan::Address(1), "2343", "evil", "90",
                                    SimulatedLan::Address(Evil), SimulatedLan::Address(Evil), EvilSecond}));
    const std::string full = relay ? "2 2" : "3 3";
    ASSERT_TRUE(
        WaitUntil([&] { return evil.Output().find(std::string(EvilSecond) + " OK " + full) != std::string::npos; },
                  "the stranger's claims"))
        << evil.Output();
    // Its second claim from one address found no seat.
    EXPECT_NE(evil.Output().find("10.77.0.3 FULL "), std::string::npos) << evil.Output();

    ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
    ASSERT_TRUE(beta.kob.WaitForExit(GameMs));
    EXPECT_TRUE(Showed(beta.kob, "game is full: " + std::string(relay ? "2 of 2" : "3 of 3")));

    const std::string givenBack = " left (its seat was given back: its game did not join in time)";
    ASSERT_TRUE(WaitForLine(host, relay ? "evil (10.77.0.3)" + givenBack : "evil 10.77.0.3" + givenBack));
    ASSERT_TRUE(WaitForLine(host, relay ? "evil (10.77.0.33)" + givenBack : "evil 10.77.0.33" + givenBack));
    EXPECT_LT(std::chrono::steady_clock::now() - claimed, std::chrono::seconds(60));

    Player again(lan, 2, Ipx2, "beta");
    ASSERT_TRUE(again.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
    ASSERT_TRUE(
        WaitForLine(host, relay ? "beta (10.77.0.2) took a seat: 1 of 2 players" : "Players: 2 of 3: beta 10.77.0.2"));
    ASSERT_TRUE(again.WaitForEngine("NET_Init: Init network subsystem."));
  }
}

// A seat claimed and given back at once leaves the game as it was: the
// host's lines follow it both ways, its description says one of two taken
// and not running, and --join takes the game, which then runs once the
// host's engine counts both players.
TEST(StrangerE2E, AClaimGivenBackLeavesTheGameOpen) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), gamma(lan, 2, Ipx2, "gamma");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
  const e2e::RunResult claim = lan.Run(Evil, Stranger({"claimback", SimulatedLan::Address(1), "2343", "evil"}));
  EXPECT_EQ(claim.out, "OK 2 2\n") << claim.err;
  ASSERT_TRUE(WaitForLine(host, "Players: 2 of 2: evil 10.77.0.3\nevil 10.77.0.3 left\nPlayers: 1 of 2\n"));

  const e2e::RunResult described = lan.Run(Evil, Stranger({"describe", SimulatedLan::Address(1), "2343"}));
  EXPECT_NE(described.out.find("TAKEN 1\n"), std::string::npos) << described.out;
  EXPECT_EQ(described.out.find("RUNNING"), std::string::npos) << described.out;
  EXPECT_NE(described.out.find("END\n"), std::string::npos) << described.out;

  ASSERT_TRUE(gamma.Launch({"--native", "--join", "--wait", "20", "-nosound"}, {"F2"}));
  ASSERT_TRUE(TakeTheOnlyGame(gamma)) << gamma.kob.History();
  ASSERT_TRUE(gamma.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(host.kob, "Players: 2 of 2: gamma 10.77.0.2\n"));
  EXPECT_FALSE(Showed(gamma.kob, "has started"));
  // The host's engine counts both: the game has begun, and says so.
  EXPECT_TRUE(WaitForLine(host, "The game has begun: 2 players.\n"));
  const e2e::RunResult running = lan.Run(Evil, Stranger({"describe", SimulatedLan::Address(1), "2343"}));
  EXPECT_NE(running.out.find("RUNNING 1\n"), std::string::npos) << running.out;
  EXPECT_NE(running.out.find("INGAME 2\n"), std::string::npos) << running.out;
}

// 32 idle connections from the stranger, each one it loses opened again:
// an older kob's DESCRIBE is still answered, and a joiner with --peer
// checks the game and takes its seat.
TEST(StrangerE2E, IdleConnectionsLeaveTheDescriptionToThePlayers) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), beta(lan, 2, Ipx2, "beta");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
  e2e::InNamespace evil(lan.Machine(Evil), Stranger({"idle", SimulatedLan::Address(1), "2343", "32", "90"}));
  ASSERT_TRUE(WaitUntil([&] { return evil.Output().find("idle") != std::string::npos; }, "32 idle connections"))
      << evil.Output();
  for (int i = 0; i < 4; ++i) {
    const e2e::RunResult described = lan.Run(2, Stranger({"describe", SimulatedLan::Address(1), "2343"}));
    EXPECT_NE(described.out.find("\nEND\n"), std::string::npos) << described.out << described.err;
  }
  ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(host.kob, "Players: 2 of 2: beta 10.77.0.2\n"));
  EXPECT_FALSE(Showed(beta.kob, "unchecked"));
}
