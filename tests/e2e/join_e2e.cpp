// SPDX-License-Identifier: GPL-2.0-or-later
// --join on the simulated LAN: joiners with no address typed find the
// hosting kobs by kob's discovery, take the one game left or pick one, and
// join it by its address; hosts say when another host of their game is
// there. The real engines and DOSBox headless; every host with --no-upnp;
// each player a computer name of its own. Every search goes out inside the
// namespaces only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lan_player.h"
#include "netns.h"

using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});

// What a hosting kob says once its block is out.
::testing::AssertionResult Hosting(const Player& host) {
  return host.kob.WaitForText("They may start before this computer", GameMs);
}

}  // namespace

// Two 2-player games and two joiners, one after the other: the first picks
// alpha's among both in the picker, the second finds it full and takes
// beta's, the one left. beta, hosting second, was told of alpha's game.
TEST(JoinE2E, TwoGamesAndTwoJoinersEachGameGetsItsPlayer) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(4);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player alpha(lan, 1, Ipx2, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma"),
      delta(lan, 4, Ipx2, "delta");
  ASSERT_TRUE(alpha.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(Hosting(alpha));
  ASSERT_TRUE(beta.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.kob.WaitForText("Another host of this game", GameMs));
  EXPECT_TRUE(Showed(beta.kob,
                     "Another host of this game: alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players; to join it "
                     "instead, end this one and type kob --native --peer 10.77.0.1:2342\n"));
  EXPECT_FALSE(Showed(alpha.kob, "Another host"));
  EXPECT_TRUE(Showed(alpha.kob, "             or: kob --native --join   (on this network)\n"));

  ASSERT_TRUE(gamma.Launch({"--native", "--join", "-nosound"}, {"F2"}));
  ASSERT_TRUE(gamma.kob.WaitForText("Select the game to join. ESC to finish", GameMs));
  ASSERT_TRUE(gamma.kob.WaitForText("Toggle option with SPACE"));
  const e2e::Screen picker = gamma.kob.Capture();
  EXPECT_TRUE(picker.Contains("( ) alpha  DOOM 2  IPX  1 of 2") && picker.Contains("( ) beta   DOOM 2  IPX  1 of 2"))
      << picker.Dump();
  EXPECT_TRUE(picker.Contains("KOB V")) << picker.Dump();  // on the panel's frame
  gamma.kob.Keys({"Space", "Escape"});
  ASSERT_TRUE(alpha.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(gamma.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(gamma.kob, "Joining alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players\n"));
  EXPECT_NE(gamma.EngineArgs().find("\n-connect\n10.77.0.1:2342\n"), std::string::npos) << gamma.EngineArgs();
  EXPECT_EQ(gamma.kob.PaneInfo("#{alternate_on}"), "0");  // the picker's terminal given back

  ASSERT_TRUE(delta.Launch({"--native", "--join", "-nosound"}, {"F2"}));
  ASSERT_TRUE(WaitForPicker(delta));
  const e2e::Screen left = delta.kob.Capture();
  EXPECT_TRUE(left.Contains("(*) beta  DOOM 2  IPX  1 of 2")) << left.Dump();
  EXPECT_FALSE(left.Contains("alpha")) << left.Dump();
  delta.kob.Keys({"Escape"});
  ASSERT_TRUE(beta.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(delta.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(delta.kob, "Joining beta (10.77.0.2): DOOM 2 over IPX, 1 of 2 players\n"));
  EXPECT_NE(delta.EngineArgs().find("\n-connect\n10.77.0.2:2342\n"), std::string::npos) << delta.EngineArgs();
  EXPECT_EQ(delta.EngineArgs().find("-autojoin"), std::string::npos);
  EXPECT_TRUE(Showed(alpha.kob, "Players: 2 of 2: gamma 10.77.0.3\n"));
  EXPECT_TRUE(Showed(beta.kob, "Players: 2 of 2: delta 10.77.0.4\n"));
}

// A switch of static addresses without a default route, as at a LAN party:
// 255.255.255.255 goes nowhere, the subnet's broadcast finds the host.
TEST(JoinE2E, ASwitchWithoutADefaultRouteFindsTheHost) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2, false);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  ASSERT_TRUE(joiner.Launch({"--native", "--join", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.WaitForWaiting(1));  // before the host: the search goes on
  EXPECT_TRUE(Showed(joiner.kob, "Waiting for a game on this network ..."));
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(TakeTheOnlyGame(joiner));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(joiner.kob, "Joining alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players\n"));
}

// --join over a panel whose last game was TCP/IP: no computer picker, the
// game found is taken with its connection, and played.
TEST(JoinE2E, JoinOverATcpIpPanelTakesTheGameFound) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Settings({{"SERIAL", "0"}, {"TCP", "1"}}), "beta");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(Hosting(host));
  ASSERT_TRUE(joiner.Launch({"--native", "--join", "-nosound"}, {"F2"}));
  ASSERT_TRUE(TakeTheOnlyGame(joiner));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_EQ(joiner.kob.History().find("Select your computer"), std::string::npos) << joiner.kob.History();
  EXPECT_TRUE(Showed(joiner.kob, "Taking alpha's game: DOOM 2, over IPX; you had chosen over TCP/IP\n"));
  EXPECT_EQ(joiner.kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
}

// --join=NAME takes that computer's game among two, with no picker.
TEST(JoinE2E, JoinNameTakesThatComputersGame) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player alpha(lan, 1, Ipx2, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  for (Player* host : {&alpha, &beta}) {
    ASSERT_TRUE(host->Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
    ASSERT_TRUE(Hosting(*host));
  }
  ASSERT_TRUE(gamma.Launch({"--native", "--join=BETA", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(gamma.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(gamma.kob, "Joining beta (10.77.0.2): DOOM 2 over IPX, 1 of 2 players\n"));
  EXPECT_FALSE(Showed(gamma.kob, "Select the game to join"));
  EXPECT_TRUE(Showed(beta.kob, "Players: 2 of 2: gamma 10.77.0.3\n"));
  EXPECT_FALSE(Showed(alpha.kob, "Players: 2 of 2"));
}

// DOSBox joiners find their host too, over IPX and over the serial cable,
// and DOSBox links to the address found.
TEST(JoinE2E, DosBoxJoinsOverIpxAndTheSerialCable) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  struct Link {
    const char* name;
    std::string settings;
    const char* program;     // the DOS driver KOBLAN.BAT starts
    const char* over;        // the joining line's words for it
    const char* configLine;  // in the joiner's KOBBOX.CONF
  } links[] = {
      {"IPX", Ipx2, "IPXSETUP", "IPX", "ipxnet connect 10.77.0.1 19900\r\n"},
      {"serial cable", Settings({}), "SERSETUP", "the serial cable",
       "serial1=nullmodem server:10.77.0.1 port:19900\r\n"},
  };
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    SimulatedLan lan(2);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    Player host(lan, 1, link.settings, "alpha"), joiner(lan, 2, link.settings, "beta");
    const std::string record = DosDrivers(host, joiner, link.program);
    ASSERT_TRUE(host.Launch({"--dosbox", "--no-upnp"}, {"F2"}));
    ASSERT_TRUE(WaitUntil([&] { return host.kob.Exists(record); }, "the host's driver")) << host.DosBoxLog();
    EXPECT_TRUE(Showed(host.kob, "             or: kob --dosbox --join   (on this network)\n"));
    ASSERT_TRUE(joiner.Launch({"--dosbox", "--join"}, {"F2"}));
    ASSERT_TRUE(TakeTheOnlyGame(joiner));
    ASSERT_TRUE(joiner.kob.WaitForExit(GameMs)) << joiner.DosBoxLog();
    EXPECT_EQ(joiner.kob.ExitStatus(), 0) << joiner.kob.History();
    EXPECT_TRUE(
        Showed(joiner.kob, std::string("Joining alpha (10.77.0.1): DOOM 2 over ") + link.over + ", 1 of 2 players\n"));
    EXPECT_EQ(joiner.kob.ReadFile(record), " @KOB.TMP");
    EXPECT_NE(joiner.kob.ReadFile("KOBBOX.CONF").find(link.configLine), std::string::npos)
        << joiner.kob.ReadFile("KOBBOX.CONF");
    EXPECT_TRUE(Showed(host.kob, "Players: 2 of 2: beta 10.77.0.2\n"));
    host.kob.WriteFile("GO", "");
    ASSERT_TRUE(host.kob.WaitForExit(GameMs)) << host.DosBoxLog();
  }
}

// Across long links: 150±30 ms on each of the host's and the joiner's
// links (about 600 ms between them), beta next door. --join hears beta
// first, goes on listening while the answers settle, lists alpha too, and
// joins it when picked.
TEST(JoinE2E, ALongLinkFindsTheGameAndListsTheNearerOneToo) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  std::string why;
  if (!SimulatedLan::CanDelayLinks(why)) GTEST_SKIP() << why;
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  ASSERT_TRUE(lan.DelayLink(1, 150, 30) && lan.DelayLink(2, 150, 30)) << lan.Failure();
  // The delay holds: a round trip between the two crosses the delays four
  // times. A connection to a closed port is refused after one.
  const auto sent = std::chrono::steady_clock::now();
  const e2e::RunResult refused = lan.Run(2, {"/bin/bash", "-c", "exec 3<>/dev/tcp/" + SimulatedLan::Address(1) + "/9"});
  const auto roundTrip = std::chrono::steady_clock::now() - sent;
  EXPECT_NE(refused.err.find("Connection refused"), std::string::npos) << refused.err;
  EXPECT_GE(roundTrip, std::chrono::milliseconds(480));

  Player alpha(lan, 1, Ipx2, "alpha"), gamma(lan, 2, Ipx2, "gamma"), beta(lan, 3, Ipx2, "beta");
  for (Player* host : {&beta, &alpha}) {
    ASSERT_TRUE(host->Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
    ASSERT_TRUE(Hosting(*host));
  }
  ASSERT_TRUE(gamma.Launch({"--native", "--join", "-nosound"}, {"F2"}));
  ASSERT_TRUE(WaitForPicker(gamma));
  const e2e::Screen picker = gamma.kob.Capture();
  EXPECT_TRUE(picker.Contains("( ) alpha  DOOM 2  IPX  1 of 2") && picker.Contains("( ) beta   DOOM 2  IPX  1 of 2"))
      << picker.Dump();
  gamma.kob.Keys({"Space", "Escape"});
  ASSERT_TRUE(alpha.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(gamma.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(gamma.kob, "Joining alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players\n"));
  EXPECT_TRUE(Showed(alpha.kob, "Players: 2 of 2: gamma 10.77.0.2\n"));
}

// A stranger on the LAN floods the host with 40 queries a second from one
// address and hosts a game of its own: the joiner's search still hears
// the host, and the stranger's game is only listed beside it, never joined
// without the player's pick.
TEST(JoinE2E, AStrangersFloodAndGameKeepNoJoinerFromItsHost) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player alpha(lan, 1, Ipx2, "alpha"), gamma(lan, 2, Ipx2, "gamma"), evil(lan, 3, Ipx2, "evil");
  for (Player* host : {&alpha, &evil}) {
    ASSERT_TRUE(host->Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
    ASSERT_TRUE(Hosting(*host));
  }
  // The flood, bounded: 40 a second for up to a minute, from the stranger's
  // own computer, to the host's address only; ended once the picker shows.
  e2e::InNamespace flood(lan.Machine(3), {KOB_DISCOVERY_TOOL, "flood", SimulatedLan::Address(1), "40", "60"});
  ASSERT_TRUE(gamma.Launch({"--native", "--join", "--wait", "20", "-nosound"}, {"F2"}));
  ASSERT_TRUE(WaitForPicker(gamma)) << gamma.kob.History();
  const e2e::Screen picker = gamma.kob.Capture();
  flood.Stop();
  EXPECT_TRUE(picker.Contains("( ) alpha  DOOM 2  IPX  1 of 2") && picker.Contains("( ) evil   DOOM 2  IPX  1 of 2"))
      << picker.Dump();
  gamma.kob.Keys({"Space", "Escape"});
  ASSERT_TRUE(gamma.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(gamma.kob, "Joining alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players\n"));
  EXPECT_FALSE(Showed(evil.kob, "Players: 2 of 2"));
}

// No host within --wait: one line says which networks were searched, and
// nothing starts.
TEST(JoinE2E, NoHostWithinTheWaitSaysWhereKobLooked) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(1);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player joiner(lan, 1, Ipx2, "beta");
  ASSERT_TRUE(joiner.Launch({"--native", "--join", "--wait", "2", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.kob.WaitForExit(GameMs));
  EXPECT_EQ(joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(joiner.kob, "kob: found no game to join in 2 s on 10.77.0.0/24, 127.0.0.0/8 (see --wait)\n"));
  EXPECT_FALSE(joiner.Started("engine.pid"));
}

// ---- The benchmark (make bench-join; a figure, never an assertion)

namespace {

// Seconds from the joiner's F2 to the start of its engine, with the host's
// game up; with delayMs, that much (give or take a fifth) on each player's
// link, as across a long link.
double ToTheEngine(const std::vector<std::string>& joining, int delayMs = 0) {
  SimulatedLan lan(2);
  if (delayMs) {
    EXPECT_TRUE(lan.DelayLink(1, delayMs, delayMs / 5) && lan.DelayLink(2, delayMs, delayMs / 5)) << lan.Failure();
  }
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  EXPECT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  EXPECT_TRUE(host.WaitForEngine("Connected to local server"));
  const BenchClock::time_point f2 = StartAndPressF2(joiner, joining);
  // --join's picker shows the one game found: its key as soon as it is drawn.
  if (std::find(joining.begin(), joining.end(), "--join") != joining.end()) {
    EXPECT_TRUE(TakeTheOnlyGame(joiner));
  }
  EXPECT_TRUE(WaitUntil([&] { return joiner.Started("engine.pid"); }, "the joiner's engine"));
  return std::chrono::duration<double>(BenchClock::now() - f2).count();
}

}  // namespace

// On a quiet LAN, and at 150±30 ms on each player's link (where vde_switch
// and wirefilter are installed).
TEST(JoinBench, DISABLED_FromF2ToTheEngine) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  const int runs = BenchRuns();
  std::string why;
  std::vector<int> delays = {0};
  if (SimulatedLan::CanDelayLinks(why)) delays.push_back(150);
  for (int delay : delays) {
    std::vector<double> join, peer;
    for (int i = 0; i < runs; ++i) {  // in turns, so a change of load falls on both
      join.push_back(ToTheEngine({"--native", "--join", "-nosound"}, delay));
      peer.push_back(ToTheEngine({"--native", "--peer", "10.77.0.1", "-nosound"}, delay));
      printf("[ FIGURE   ] %d ms a link, run %d: --join %.2f s, --peer %.2f s\n", delay, i + 1, join.back(),
             peer.back());
    }
    printf(
        "[ FIGURE   ] from the joiner's F2 to its engine's start with the host up, %d ms a link, medians of %d "
        "runs: --join %.2f s (the picker's key pressed once it is drawn), --peer %.2f s\n",
        delay, runs, Median(join), Median(peer));
  }
  if (delays.size() == 1) printf("[ FIGURE   ] no figures with delay: %s\n", why.c_str());
  fflush(stdout);
}
