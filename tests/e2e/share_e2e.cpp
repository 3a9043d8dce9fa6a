// SPDX-License-Identifier: GPL-2.0-or-later
// The host's WAD files for the joiners that lack them, on the simulated
// LAN: asked about, fetched, checked and played; refused at Esc; never
// written over a file of this computer's own. The real engines; every host
// with --no-upnp; alpha hosts, beta and gamma join.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness.h"
#include "lan_player.h"
#include "netns.h"

using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

// A WAD file without lumps, which the engines load as it is.
const std::string Station = std::string("PWAD\0\0\0\0\x0c\0\0\0", 12) + "the club's station, fetched\n";

// The WAD marks of a settings file: its first entry marked.
std::string FirstWadMarked(std::string settings) {
  settings.erase(settings.find("HEXEN_CLASS = 0\r\n") + 17);
  for (int i = 0; i < 64; ++i) settings += i == 0 ? "0 " : i == 1 ? "-1 " : "0 ";
  return settings;
}

const std::string Alpha =
    FirstWadMarked(Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}, {"WADLIST", "1"}}));
const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});

std::set<std::string> Files(const e2e::Kob& kob) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kob.Dir()))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

// beta lacks the host's STATION.WAD and says yes at the question; gamma has
// a station.wad of its own, other bytes, and said yes in advance with
// --fetch: each gets the host's file (gamma's under another name, its own
// untouched), and all three play on it.
TEST(ShareE2E, JoinersFetchTheFileTheyLackAndPlay) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  host.kob.WriteFile("KOB.LST", "_WADSTART\r\nStation STATION.WAD\r\n_END\r\n");
  host.kob.WriteFile("STATION.WAD", Station);
  const std::string own = "PWAD of gamma's own station";
  gamma.kob.WriteFile("station.wad", own);
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));

  ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.kob.WaitForText("Fetch them from alpha?", GameMs));
  const e2e::Screen asked = beta.kob.Capture();
  EXPECT_TRUE(asked.Contains("alpha's game needs these files:")) << asked.Dump();
  EXPECT_TRUE(asked.Contains("STATION.WAD")) << asked.Dump();
  EXPECT_TRUE(asked.Contains(std::to_string(Station.size()) + " bytes")) << asked.Dump();
  beta.kob.Keys({"Enter"});
  ASSERT_TRUE(gamma.Launch({"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"}, {"F2"}));

  ASSERT_TRUE(host.WaitForEngine("player 1 of 3 (3 nodes)"));
  for (Player* joiner : {&beta, &gamma}) ASSERT_TRUE(joiner->WaitForEngine(" of 3 (3 nodes)"));
  EXPECT_EQ(beta.kob.ReadFile("STATION.WAD"), Station);
  EXPECT_NE(beta.EngineArgs().find("-file\n./STATION.WAD\n"), std::string::npos) << beta.EngineArgs();
  EXPECT_TRUE(
      Showed(beta.kob, "Fetched STATION.WAD (" + std::to_string(Station.size()) + " bytes) from alpha as STATION.WAD"));
  EXPECT_EQ(gamma.kob.ReadFile("station.wad"), own);
  EXPECT_EQ(gamma.kob.ReadFile("STATIO01.WAD"), Station);
  EXPECT_NE(gamma.EngineArgs().find("-file\n./STATIO01.WAD\n"), std::string::npos) << gamma.EngineArgs();
  // Nothing else was written beside them.
  for (Player* joiner : {&beta, &gamma})
    for (const std::string& name : Files(joiner->kob)) EXPECT_EQ(name.find(".kob-fetch"), std::string::npos) << name;
  for (const char* line : {"beta (10.77.0.2) fetches STATION.WAD", "beta (10.77.0.2) has fetched STATION.WAD",
                           "gamma (10.77.0.3) has fetched STATION.WAD"})
    EXPECT_TRUE(Showed(host.kob, line));
}

// Esc at the question: refused as a joiner without the file always was,
// and nothing written.
TEST(ShareE2E, EscAtTheQuestionRefusesTheGame) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta");
  host.kob.WriteFile("KOB.LST", "_WADSTART\r\nStation STATION.WAD\r\n_END\r\n");
  host.kob.WriteFile("STATION.WAD", Station);
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));
  const std::set<std::string> before = Files(beta.kob);
  ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.kob.WaitForText("Fetch them from alpha?", GameMs));
  beta.kob.Keys({"Escape"});
  ASSERT_TRUE(beta.kob.WaitForExit(GameMs));
  EXPECT_EQ(beta.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(beta.kob, "kob: alpha's WAD files were not fetched"));
  EXPECT_TRUE(Showed(beta.kob, "which this computer does not have"));
  EXPECT_FALSE(beta.Started("engine.pid"));
  // The panel's launch files, and nothing else.
  for (const std::string& name : Files(beta.kob))
    EXPECT_TRUE(before.count(name) || name == "KOBLAN.BAT" || name == "KOB.TMP") << name;
  EXPECT_EQ(host.kob.History().find("fetches"), std::string::npos);
}

// A relay offers the files of its game from its own directory, here one
// described as IPXSETUP.COM: beta, which names the relay and said yes in
// advance, keeps it as FETCHED.WAD and never under the setup program's
// name; gamma has it already under a name of its own.
TEST(ShareE2E, ARelaySharesAndAProgramsNameIsNeverWritten) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const std::string listed = FirstWadMarked(Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"WADLIST", "1"}}));
  Player relay(lan, 1, listed, "relay"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  relay.kob.WriteFile("KOB.LST", "_WADSTART\r\nSetup IPXSETUP.COM\r\n_END\r\n");
  relay.kob.WriteFile("IPXSETUP.COM", Station);
  gamma.kob.WriteFile("MINE.WAD", Station);
  ASSERT_TRUE(relay.Launch({"--native", "--serve"}, {"F2"}));
  ASSERT_TRUE(relay.kob.WaitForText("until kob is ended (Ctrl-C)"));
  ASSERT_TRUE(beta.Launch({"--native", "--join=relay", "--fetch", "-nosound"}, {"F2"}));
  ASSERT_TRUE(gamma.Launch({"--native", "--join=relay", "-nosound"}, {"F2"}));
  for (Player* p : {&beta, &gamma}) ASSERT_TRUE(p->WaitForEngine(" of 2 (2 nodes)"));
  EXPECT_EQ(beta.kob.ReadFile("FETCHED.WAD"), Station);
  EXPECT_FALSE(beta.kob.Exists("IPXSETUP.COM"));
  EXPECT_NE(beta.EngineArgs().find("-file\n./FETCHED.WAD\n"), std::string::npos) << beta.EngineArgs();
  EXPECT_NE(gamma.EngineArgs().find("-file\n./MINE.WAD\n"), std::string::npos) << gamma.EngineArgs();
  EXPECT_TRUE(Showed(relay.kob, "beta (10.77.0.2) has fetched IPXSETUP.COM"));
  EXPECT_EQ(relay.kob.History().find("gamma (10.77.0.3) fetches"), std::string::npos);
}
