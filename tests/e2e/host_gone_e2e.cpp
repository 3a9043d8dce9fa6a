// SPDX-License-Identifier: GPL-2.0-or-later
// What the players' kobs say when the host goes while a joiner waits for
// the game to begin, and the joins a host refuses at once: on the
// simulated LAN, with the real engines.
#include <signal.h>

#include <string>

#include "lan_player.h"

using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});
const std::string Ipx3 = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});

// What the joiner's kob says when its host's game ended before it began.
const std::string EndedBeforeItBegan =
    "kob: alpha's game ended before it began: its host went; to join when it hosts again: kob --native --peer "
    "10.77.0.1\n";

// A host of a three-player game and a joiner whose engine waits in the
// host's lobby for the third player.
struct HostAndWaitingJoiner {
  SimulatedLan lan{2};
  Player host{lan, 1, Ipx3, "alpha"};
  Player joiner{lan, 2, Ipx2, "beta"};

  ::testing::AssertionResult Start() {
    if (!lan.Ready()) return ::testing::AssertionFailure() << lan.Failure();
    if (auto up = host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}); !up) return up;
    if (auto up = host.kob.WaitForText("They may start before this computer"); !up) return up;
    if (auto up = joiner.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}); !up) return up;
    if (auto up = host.kob.WaitForText("Players: 2 of 3: beta 10.77.0.2", GameMs); !up) return up;
    return WaitUntil([&] { return joiner.Started("engine.pid"); }, "the joiner's engine");
  }
};

}  // namespace

// The host's kob and its engine killed while the joiner's engine waits for
// the game: the joiner's kob finds the line gone and the host's engine too,
// ends its engine and says so in one line, with the command to start again.
TEST(HostGoneE2E, TheHostKilledDuringTheJoinEndsTheJoinersWaitWithOneLine) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  HostAndWaitingJoiner game;
  ASSERT_TRUE(game.Start());
  game.host.kob.Signal(SIGKILL);
  game.host.End("engine.pid", "chocolate-doom");
  ASSERT_TRUE(game.joiner.kob.WaitForExit(GameMs)) << game.joiner.kob.History();
  EXPECT_EQ(game.joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(game.joiner.kob, EndedBeforeItBegan));
  EXPECT_EQ(game.joiner.kob.History().find("exit status"), std::string::npos) << game.joiner.kob.History();
}

// The host's link cut while the joiner waits in the lobby (no FIN, no RST;
// what comes to the host is dropped, so its engine still runs):
// keepalive ends the line on both sides within seconds; the joiner's kob
// finds the host's engine gone too and ends its engine; the host gives the
// seat back.
TEST(HostGoneE2E, TheHostsLinkCutWhileTheJoinerWaitsEndsTheWaitAndFreesTheSeat) {
  SKIP_WITHOUT_NFT();
  ASSERT_TRUE(EngineReady());
  HostAndWaitingJoiner game;
  ASSERT_TRUE(game.Start());
  const e2e::RunResult cut = game.lan.Run(
      1, {"nft", "add table inet cut; add chain inet cut in { type filter hook input priority 0; policy drop; }"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  ASSERT_TRUE(game.joiner.kob.WaitForExit(GameMs)) << game.joiner.kob.History();
  EXPECT_EQ(game.joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(game.joiner.kob, EndedBeforeItBegan));
  EXPECT_TRUE(game.host.kob.WaitForText("Players: 1 of 3", GameMs)) << game.host.kob.History();
}

// A DOSBox joiner given no port against a native host: refused at once,
// naming the runner to start, not after the whole wait.
TEST(HostGoneE2E, ADosBoxJoinerOfANativeHostIsRefusedAtOnce) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha"), joiner(lan, 2, Ipx2, "beta");
  joiner.kob.WriteFile("DOOM2.WAD", "IWAD");
  joiner.kob.WriteFile("DOOM2.EXE", "MZ");
  joiner.kob.WriteFile("IPXSETUP.COM", e2e::StandIn("IPXSETUP.ARG"));
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));
  ASSERT_TRUE(joiner.Launch({"--dosbox", "--peer", "10.77.0.1", "--wait", "600"}, {"F2"}));
  ASSERT_TRUE(joiner.kob.WaitForExit(GameMs)) << joiner.kob.History();
  EXPECT_EQ(joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(joiner.kob,
                     "kob: alpha's game runs in a native engine (kob --native); this kob runs DOSBox: start it with "
                     "--native\n"));
  EXPECT_FALSE(joiner.Started("dosbox.pid"));
  EXPECT_EQ(host.kob.History().find("Players: 2"), std::string::npos) << host.kob.History();
}

// An older kob asks with a plain DESCRIBE: it still gets the description
// and END, the host closing, and holds no seat.
TEST(HostGoneE2E, AnOlderKobsPlainDescribeIsStillAnswered) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx3, "alpha");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));
  const e2e::RunResult described = AskedDescription(lan, 2, 1, 2343);
  EXPECT_EQ(described.status, 0) << described.err;
  for (const char* line : {"GAME DOOM2\n", "PLAYERS 3\n", "TAKEN 1\n", "HOST alpha\n", "END\n"})
    EXPECT_NE(described.out.find(line), std::string::npos) << line << " in\n" << described.out;
  EXPECT_EQ(host.kob.History().find("Players: 2"), std::string::npos) << host.kob.History();
}
