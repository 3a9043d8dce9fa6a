// SPDX-License-Identifier: GPL-2.0-or-later
// The host's game is the group's game, on the simulated LAN: a hosting kob
// describes its game, each joiner takes it or refuses what it cannot take,
// claims a seat, and the host counts them. The real engines and DOSBox
// headless; every host with --no-upnp; each player a computer name of its
// own (alpha hosts, beta, gamma and delta join).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dosbox_probe.h"
#include "harness.h"
#include "lan_player.h"
#include "netns.h"
#include "panel_screen.h"

using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

// A WAD file without lumps, which the engines load as it is.
const std::string Station = std::string("PWAD\0\0\0\0\x0c\0\0\0", 12) + "the club's station\n";
const std::string StationLine = "the WAD file STATION.WAD (" + std::to_string(Station.size()) + " bytes, SHA-1 ";

// The WAD marks of a settings file: its first entry marked.
std::string FirstWadMarked(std::string settings) {
  settings.erase(settings.find("HEXEN_CLASS = 0\r\n") + 17);
  for (int i = 0; i < 64; ++i) settings += i == 0 ? "0 " : i == 1 ? "-1 " : "0 ";
  return settings;
}

const std::string Alpha = FirstWadMarked(Settings({{"SERIAL", "0"},
                                                   {"IPX", "1"},
                                                   {"2PLAYERS", "0"},
                                                   {"3PLAYERS", "1"},
                                                   {"COOPERATIVE", "0"},
                                                   {"DEATHMATCH", "1"},
                                                   {"D2_LEVEL", "7"},
                                                   {"WADLIST", "1"}}));
const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});
const char* const HostsStation = "_WADSTART\r\nStation STATION.WAD\r\n_END\r\n";

// Whether a refused joiner kept no seat: its claim came with the question
// for the game, so the host may have counted it for a moment, but it was
// given back once the joiner was refused (the host's description, asked
// from machine `from`, counts the host's own seat alone).
::testing::AssertionResult RefusedJoinerKeptNoSeat(e2e::SimulatedLan& lan, int from, int port) {
  std::string described;
  return WaitUntil(
      [&] {
        described = AskedDescription(lan, from, 1, port).out;
        return described.find("\nTAKEN 1\n") != std::string::npos;
      },
      "the refused joiner's seat given back");
}

}  // namespace

// Joiners who chose 2 players, cooperative, map 1 and no WAD file start
// before a host of 3 players, deathmatch, map 7 with STATION.WAD: each
// takes the host's game, with the file found by its content (beta's under
// another name in its KOB.LST, gamma's in its directory), and all three
// play. A fourth player finds the game full.
TEST(DescribeE2E, JoinersTakeTheHostsGameAndAFourthFindsItFull) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(4);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma"),
      delta(lan, 4, Ipx2, "delta");
  host.kob.WriteFile("KOB.LST", HostsStation);
  host.kob.WriteFile("STATION.WAD", Station);
  std::filesystem::create_directories(beta.kob.Dir() + "/LEVELS");
  beta.kob.WriteFile("KOB.LST", "_WADSTART\r\nSt C:\\LEVELS\\ST.WAD\r\n_END\r\n");
  beta.kob.WriteFile("LEVELS/st.wad", Station);
  gamma.kob.WriteFile("station.wad", Station);

  for (Player* joiner : {&beta, &gamma})
    ASSERT_TRUE(joiner->Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(gamma.WaitForWaiting(2));
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 3 (3 nodes)"));
  for (Player* joiner : {&beta, &gamma}) {
    ASSERT_TRUE(joiner->WaitForEngine(" of 3 (3 nodes)"));
    EXPECT_TRUE(Showed(joiner->kob,
                       "Taking alpha's game: DOOM 2, 3 players, deathmatch, map 7, the WAD file STATION.WAD; you had "
                       "chosen 2 players, cooperative, map 1, no WAD files\n"));
    // Its own KOB.CFG; its launch files as its panel would write them for the game taken.
    EXPECT_EQ(joiner->kob.ReadFile("KOB.CFG"), Ipx2);
    EXPECT_EQ(joiner->kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
  }
  EXPECT_EQ(beta.kob.ReadFile("KOB.TMP"),
            "-warp 7\r\n-nodes 3\r\n-deathmatch\r\n-nosound\r\n-file C:\\LEVELS\\ST.WAD \r\n");
  EXPECT_EQ(gamma.kob.ReadFile("KOB.TMP"), "-warp 7\r\n-nodes 3\r\n-deathmatch\r\n-nosound\r\n-file station.wad \r\n");
  EXPECT_NE(beta.EngineArgs().find("-warp\n7\n-deathmatch\n-nosound\n-file\n./LEVELS/st.wad\n"), std::string::npos)
      << beta.EngineArgs();
  EXPECT_NE(gamma.EngineArgs().find("-file\n./station.wad\n"), std::string::npos) << gamma.EngineArgs();

  // The host counted them as they came, itself too.
  EXPECT_TRUE(Showed(host.kob, "and TCP port 2343 for kob's description of the game.\n"));
  const std::string hosted = host.kob.History();
  EXPECT_TRUE(hosted.find("Players: 2 of 3: beta 10.77.0.2\n") != std::string::npos ||
              hosted.find("Players: 2 of 3: gamma 10.77.0.3\n") != std::string::npos)
      << hosted << "\nBETA\n"
      << beta.kob.History() << "\nGAMMA\n"
      << gamma.kob.History();
  EXPECT_TRUE(hosted.find("Players: 3 of 3: beta 10.77.0.2, gamma 10.77.0.3\n") != std::string::npos ||
              hosted.find("Players: 3 of 3: gamma 10.77.0.3, beta 10.77.0.2\n") != std::string::npos)
      << hosted;

  delta.kob.WriteFile("STATION.WAD", Station);
  ASSERT_TRUE(delta.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(delta.kob.WaitForExit(GameMs));
  EXPECT_EQ(delta.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(delta.kob, "kob: alpha's game is full: 3 of 3\n"));
  EXPECT_FALSE(delta.Started("engine.pid"));
  EXPECT_EQ(delta.kob.ReadFile("KOB.TMP"), "-warp 1\r\n-nodes 2\r\n-nosound\r\n");  // as the panel wrote it
}

// A joiner whose panel chose the serial cable takes its IPX host's
// connection, and its summary tells the launch it runs, the rewritten
// KOBLAN.BAT's, after the line that says what was taken; never the serial
// cable's that it replaced.
TEST(DescribeE2E, AJoinersSummaryTellsTheLaunchTaken) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, e2e::DefaultSettingsFile, "beta");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2"));
  const std::string told = joiner.kob.History();
  const size_t taking = told.find("Taking alpha's game: DOOM 2, over IPX");
  const size_t summary = told.find(
      "KOBLAN.BAT starts IPXSETUP for DOOM2, with the parameters in KOB.TMP.\n"
      "The game gets: -warp 1 -nodes 2 -nosound\n");
  ASSERT_NE(taking, std::string::npos) << told;
  ASSERT_NE(summary, std::string::npos) << told;
  EXPECT_LT(taking, summary) << told;
  EXPECT_EQ(told.find("SERSETUP"), std::string::npos) << told;
  EXPECT_EQ(told.find("-COM1"), std::string::npos) << told;
  EXPECT_EQ(told.find("KOBLAN.BAT starts", summary + 1), std::string::npos) << "told twice:\n" << told;
  EXPECT_EQ(joiner.kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
}

// A joiner without the WAD file of a host that does not share it, and one
// with another IWAD: each is refused in a line that names the file, and
// nothing starts.
TEST(DescribeE2E, AMissingWadAndAnotherIwadAreRefused) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  host.kob.WriteFile("KOB.LST", HostsStation);
  host.kob.WriteFile("STATION.WAD", Station);
  gamma.kob.WriteFile("STATION.WAD", Station);
  gamma.kob.WriteFile("DOOM2.WAD", "IWAD of this computer's own");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "--no-share", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));

  for (Player* joiner : {&beta, &gamma}) {
    ASSERT_TRUE(joiner->Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
    ASSERT_TRUE(joiner->kob.WaitForExit(GameMs));
    EXPECT_EQ(joiner->kob.ExitStatus(), 1);
    EXPECT_FALSE(joiner->Started("engine.pid"));
    EXPECT_EQ(joiner->kob.ReadFile("KOB.TMP"), "-warp 1\r\n-nodes 2\r\n-nosound\r\n");
  }
  EXPECT_TRUE(Showed(beta.kob, "kob: alpha's game needs " + StationLine));
  EXPECT_TRUE(
      Showed(beta.kob, "which this computer does not have: put it into this directory or KOB.LST's WAD section"));
  EXPECT_TRUE(Showed(gamma.kob, "kob: alpha's game is played on Freedoom's freedoom2.wad ("));
  EXPECT_TRUE(Showed(gamma.kob, "); this computer's is DOOM2.WAD (27 bytes, SHA-1 "));
  EXPECT_TRUE(Showed(gamma.kob, "): it needs Freedoom's freedoom2.wad: put that same file into this directory"));
  EXPECT_TRUE(RefusedJoinerKeptNoSeat(lan, 2, 2343));
}

// A Crispy Doom host and a joiner whose kob would start Chocolate Doom:
// the joiner takes the host's family, and both play in it.
TEST(DescribeE2E, ACrispyHostAndAChocolateJoinerPlayInOneFamily) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  ASSERT_FALSE(Installed("crispy-doom").empty()) << "crispy-doom is not installed";
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  ASSERT_TRUE(host.Launch({"--native", "--engine", "crispy", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));
  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_EQ(ReadAll(joiner.kob.Dir() + "/engine.name"), "crispy-doom\n");
  EXPECT_TRUE(Showed(joiner.kob, "Taking alpha's game: DOOM 2, crispy-doom; you had chosen chocolate-doom\n"));
  EXPECT_TRUE(Showed(joiner.kob, "Starting crispy-doom with "));
}

// A host whose kob does not describe its game (here the engine alone,
// started by hand): the joiner says it could not check the game, and they
// play on the engines' own answers.
TEST(DescribeE2E, AHostThatDoesNotDescribeItsGame) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  host.kob.StartInShell("exec chocolate-doom -iwad " + std::string(Freedoom2) +
                        " -warp 1 -nosound -privateserver -nodes 2");
  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_TRUE(Showed(joiner.kob,
                     "kob: could not check the game at 10.77.0.1:2342 against yours: nothing on TCP port 2343 "
                     "describes it (the host's kob does not, or there is none)\n"));
}

// The command of a host's block pasted where the panel's last game was
// TCP/IP (and no KOB.LST to pick computers from): F2 opens no picker and
// writes no TCP/IP launch; the joiner takes the host's connection, writes
// its launch and plays. A host whose kob does not describe its game leaves
// the connection unknown: one line says to choose it on the panel.
TEST(DescribeE2E, ThePastedCommandOverATcpIpPanelTakesTheHostsConnection) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const std::string tcp = Settings({{"SERIAL", "0"}, {"TCP", "1"}});
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, tcp, "beta"), bare(lan, 3, Ipx2, "gamma");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.1:2342", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  const std::string told = joiner.kob.History();
  EXPECT_EQ(told.find("Select your computer"), std::string::npos) << told;
  EXPECT_TRUE(Showed(joiner.kob, "Taking alpha's game: DOOM 2, over IPX; you had chosen over TCP/IP\n"));
  EXPECT_TRUE(Showed(joiner.kob, "KOBLAN.BAT starts IPXSETUP for DOOM2, with the parameters in KOB.TMP.\n"));
  EXPECT_EQ(joiner.kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
  EXPECT_EQ(joiner.kob.ReadFile("KOB.TMP"), "-warp 1\r\n-nodes 2\r\n-nosound\r\n");
  EXPECT_FALSE(joiner.kob.Exists("WATTCP.CFG"));
  EXPECT_EQ(joiner.kob.ReadFile("KOB.CFG"), tcp);

  // An engine hosting without kob: nothing describes its game.
  bare.kob.StartInShell("exec chocolate-doom -iwad " + std::string(Freedoom2) +
                        " -warp 1 -nosound -privateserver -nodes 2");
  Player late(lan, 2, tcp, "beta");
  ASSERT_TRUE(late.Launch({"--native", "--peer", "10.77.0.3", "-nosound"}, {"F2"}));
  ASSERT_TRUE(late.kob.WaitForExit(GameMs));
  EXPECT_EQ(late.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(late.kob,
                     "kob: the game at 10.77.0.3:2342: nothing on TCP port 2343 describes it (the host's kob does not, "
                     "or there is none), so its connection is not known here: choose the host's connection on the "
                     "panel and press F2 again\n"));
  EXPECT_FALSE(late.Started("engine.pid"));
  EXPECT_EQ(late.kob.ReadFile("KOBLAN.BAT"), "");
}

// The same over a DOSBox host, whose link the joiner's DOSBox cannot take:
// it asks the host and names the item to choose, starting nothing.
TEST(DescribeE2E, ThePastedDosBoxCommandOverATcpIpPanelNamesTheHostsConnection) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Settings({{"SERIAL", "0"}, {"TCP", "1"}}), "beta");
  const std::string record = DosDrivers(host, joiner, "IPXSETUP");
  ASSERT_TRUE(host.Launch({"--dosbox", "--no-upnp"}, {"F2"}));
  ASSERT_TRUE(WaitUntil([&] { return host.kob.Exists(record); }, "the host's driver")) << host.DosBoxLog();
  ASSERT_TRUE(joiner.Launch({"--dosbox", "--peer", "10.77.0.1"}, {"F2"}));
  ASSERT_TRUE(joiner.kob.WaitForExit(GameMs));
  EXPECT_EQ(joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(joiner.kob,
                     "kob: alpha's game is over IPX, and DOSBox's links need the same connection on both sides: "
                     "choose IPX Network on the panel and press F2 again\n"));
  EXPECT_EQ(joiner.kob.History().find("Select your computer"), std::string::npos);
  EXPECT_FALSE(joiner.Started("dosbox.pid"));
  EXPECT_EQ(joiner.kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_FALSE(joiner.kob.Exists("KOBBOX.CONF"));
  EXPECT_TRUE(RefusedJoinerKeptNoSeat(lan, 2, 19901));
  host.kob.WriteFile("GO", "");
  ASSERT_TRUE(host.kob.WaitForExit(GameMs)) << host.DosBoxLog();
}

// DOSBox joiners over IPX and the serial cable take their host's game: its
// rules and map in their KOB.TMP, their own COM port kept, and the link made.
TEST(DescribeE2E, DosBoxJoinersTakeTheHostsGame) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  struct Link {
    const char* name;
    std::string host, joiner;  // the settings
    const char* program;       // the DOS driver KOBLAN.BAT starts
    std::string taken;         // the joiner's KOB.TMP
    const char* configLine;    // in the joiner's KOBBOX.CONF
  } links[] = {
      {"IPX", Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"COOPERATIVE", "0"}, {"DEATHMATCH", "1"}, {"D2_LEVEL", "7"}}),
       Ipx2, "IPXSETUP", "-warp 7\r\n-nodes 2\r\n-deathmatch\r\n", "ipxnet connect 10.77.0.1 19900\r\n"},
      {"serial cable", Settings({{"COOPERATIVE", "0"}, {"DEATHMATCH", "1"}, {"D2_LEVEL", "7"}}),
       Settings({{"COM1", "0"}, {"COM2", "1"}}), "SERSETUP", "-warp 7\r\n-COM2\r\n-deathmatch\r\n",
       "serial2=nullmodem server:10.77.0.1 port:19900\r\n"},
  };
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    SimulatedLan lan(2);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    Player host(lan, 1, link.host, "alpha"), joiner(lan, 2, link.joiner, "beta");
    const std::string record = DosDrivers(host, joiner, link.program);
    ASSERT_TRUE(host.Launch({"--dosbox", "--no-upnp"}, {"F2"}));
    ASSERT_TRUE(WaitUntil([&] { return host.kob.Exists(record); }, "the host's driver")) << host.DosBoxLog();
    ASSERT_TRUE(joiner.Launch({"--dosbox", "--peer", "10.77.0.1"}, {"F2"}));
    ASSERT_TRUE(joiner.kob.WaitForExit(GameMs)) << joiner.DosBoxLog();
    EXPECT_EQ(joiner.kob.ExitStatus(), 0) << joiner.kob.History();
    EXPECT_TRUE(
        Showed(joiner.kob, "Taking alpha's game: DOOM 2, deathmatch, map 7; you had chosen cooperative, map 1\n"));
    EXPECT_EQ(joiner.kob.ReadFile("KOB.TMP"), link.taken);
    EXPECT_EQ(joiner.kob.ReadFile(record), " @KOB.TMP");
    EXPECT_NE(joiner.kob.ReadFile("KOBBOX.CONF").find(link.configLine), std::string::npos)
        << joiner.kob.ReadFile("KOBBOX.CONF");
    EXPECT_TRUE(Showed(host.kob, "Players: 2 of 2: beta 10.77.0.2\n"));
    host.kob.WriteFile("GO", "");
    ASSERT_TRUE(host.kob.WaitForExit(GameMs)) << host.DosBoxLog();
  }
}

// ---- The benchmark (make bench-describe; a figure, never an assertion)

namespace {

// Waits, polling every 5 ms, until both engines say they play; the time then.
BenchClock::time_point BothPlay(const Player& host, const Player& joiner) {
  const auto until = BenchClock::now() + std::chrono::milliseconds(GameMs);
  while (BenchClock::now() < until) {
    if (host.EngineLog().find("player 1 of 2") != std::string::npos &&
        joiner.EngineLog().find("player 2 of 2") != std::string::npos)
      return BenchClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the engines did not play\n" << host.EngineLog() << joiner.EngineLog();
  return until;
}

// Seconds from the joiner's F2 (1 s after the host's) to both engines'
// "player N of 2"; started: to the joiner's engine's start, kob's own part.
double WithKob(double& started) {
  SimulatedLan lan(2);
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  EXPECT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const BenchClock::time_point f2 = StartAndPressF2(joiner, {"--native", "--peer", "10.77.0.1", "-nosound"});
  EXPECT_TRUE(WaitUntil([&] { return joiner.Started("engine.pid"); }, "the joiner's engine"));
  started = std::chrono::duration<double>(BenchClock::now() - f2).count();
  return std::chrono::duration<double>(BothPlay(host, joiner) - f2).count();
}

// The same with the engines alone, started by hand in the same order.
double EnginesAlone() {
  SimulatedLan lan(2);
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  const std::string engine = "exec chocolate-doom -iwad " + std::string(Freedoom2) + " -warp 1 -nosound ";
  host.kob.StartInShell(engine + "-privateserver -nodes 2");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const BenchClock::time_point start = BenchClock::now();
  joiner.kob.StartInShell(engine + "-connect 10.77.0.1");
  return std::chrono::duration<double>(BothPlay(host, joiner) - start).count();
}

}  // namespace

TEST(DescribeBench, DISABLED_FromTheLastF2ToEveryEngine) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  const int runs = BenchRuns();
  std::vector<double> kob, alone, started(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {  // in turns, so a change of load falls on both
    kob.push_back(WithKob(started[static_cast<size_t>(i)]));
    alone.push_back(EnginesAlone());
    printf("[ FIGURE   ] run %d: kob %.2f s (its engine started after %.2f s), the engines alone %.2f s\n", i + 1,
           kob.back(), started[static_cast<size_t>(i)], alone.back());
  }
  printf(
      "[ FIGURE   ] from the last player's F2 to every engine's \"player N of 2\", medians of %d runs: kob %.2f s "
      "(the joiner's engine started after %.2f s), the engines alone %.2f s\n",
      runs, Median(kob), Median(started), Median(alone));
  fflush(stdout);
}
