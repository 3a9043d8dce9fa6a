// SPDX-License-Identifier: GPL-2.0-or-later
// kob --serve across simulated machines: a server on a public-looking
// address relays the game for players behind two home routers that
// masquerade and open nothing (no UPnP, no NAT-PMP). Three players, two
// behind one router and one behind the other, join with the command the
// server's block gives; a second game follows the first; the relay that
// dies is started again, and Ctrl-C ends it.
//
// The relay's CPU time and memory, idle and while it relays a 3-player
// game, are printed as figures ("[ FIGURE   ] ..."), never checked.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <tuple>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dosbox_probe.h"
#include "lan_player.h"

using e2e::NetNamespaces;
using e2e::TwoHomesAndAServer;
using e2e::lan::GameMs;
using e2e::lan::Installed;
using e2e::lan::Player;
using e2e::lan::ReadAll;
using e2e::lan::Running;
using e2e::lan::Settings;
using e2e::lan::Showed;
using e2e::lan::WaitUntil;

namespace {

const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});
const std::string Ipx3 = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});

// The server's kob, with a stand-in for the relay program first on PATH
// that notes the pid of each start (exec keeps it).
struct Server {
  Server(const TwoHomesAndAServer& net, const std::string& settings, const char* program)
      : player(NetNamespaces::In(net.Server()), settings, "relay") {
    const std::string path = player.kob.Dir() + "/bin/" + program;
    const std::string real = std::string(program) == "dosbox" ? Installed("dosbox") : Installed(program);
    std::ofstream(path) << "#!/bin/sh\necho $$ >> relay.pids\nexec /usr/bin/stdbuf -oL -eL " << real << " \"$@\"\n";
    chmod(path.c_str(), 0755);
  }
  ~Server() {
    for (pid_t pid : Pids())
      if (Running(pid)) kill(pid, SIGKILL);
  }
  std::vector<pid_t> Pids() const {
    std::istringstream in(ReadAll(player.kob.Dir() + "/relay.pids"));
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  pid_t Newest() const { return Pids().empty() ? 0 : Pids().back(); }
  ::testing::AssertionResult WaitForStarts(size_t starts) const {
    return WaitUntil([&] { return Pids().size() >= starts && Running(Newest()); },
                     std::to_string(starts) + " starts of the relay")
           << player.kob.History();
  }
  Player player;
};

// CPU seconds (user and system) and peak resident memory of a process.
struct Usage {
  double cpu = 0;
  long peakKb = 0;
};
Usage UsageOf(pid_t pid) {
  Usage usage;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  if (words.size() > 12) usage.cpu = (std::stod(words[11]) + std::stod(words[12])) / sysconf(_SC_CLK_TCK);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string row; std::getline(status, row);)
    if (row.rfind("VmHWM:", 0) == 0) usage.peakKb = std::stol(row.substr(6));
  return usage;
}

// The share of one core the process took over the next seconds, and its
// peak memory, as a figure line.
void PrintFigure(const std::string& what, pid_t pid, int seconds) {
  const Usage before = UsageOf(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Usage after = UsageOf(pid);
  printf("[ FIGURE   ] %s: %.1f %% of one core over %d s, %ld kB peak\n", what.c_str(),
         100.0 * (after.cpu - before.cpu) / seconds, seconds, after.peakKb);
}

}  // namespace

TEST(RelayE2E, ThreeNativePlayersBehindTwoRoutersPlayThroughTheServerGameAfterGame) {
  SKIP_WITHOUT_NFT();
  ASSERT_TRUE(e2e::lan::EngineReady());
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({2, 1});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx3, "chocolate-server");
  ASSERT_TRUE(server.player.Launch({"--native", "--serve"}, {"F2"}));
  ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));
  ASSERT_TRUE(server.WaitForStarts(1));
  const std::string block = server.player.kob.History();
  EXPECT_TRUE(Showed(server.player.kob,
                     "Relaying with chocolate-server -privateserver\n"
                     "This computer relays DOOM 2 for 3 players over IPX, on UDP port 2342 and TCP port 2343 for "
                     "kob's description of the game.\n"
                     "Its addresses: 81.2.69.10, 127.0.0.1 (this computer only)\n"
                     "The players type: kob --native --peer 81.2.69.10:2342\n"
                     "              or: kob --native --join   (on this network)\n"
                     "No router needs to open anything for the players: their kob connects out to this computer.\n"
                     "This computer's firewall must let in UDP 2342 (the relay) and TCP 2343 (the game's "
                     "description).\n"));
  PrintFigure("native relay (chocolate-server) idle", server.Newest(), 5);

  for (int game = 1; game <= 2; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    // Each player chose 2 players in the panel: the server's game is taken.
    std::vector<std::unique_ptr<Player>> players = e2e::lan::PlayersBehindTwoRouters(net, Ipx2);
    for (auto& p : players) ASSERT_TRUE(p->Launch({"--native", "--peer", "81.2.69.10", "-nosound"}, {"F2"}));
    for (auto& p : players) ASSERT_TRUE(p->WaitForEngine(" of 3 (3 nodes)"));
    int first = 0;
    for (auto& p : players) {
      first += p->EngineLog().find("player 1 of 3") != std::string::npos;
      EXPECT_NE(p->EngineArgs().find("-connect\n81.2.69.10\n-nodes\n3\n"), std::string::npos) << p->EngineArgs();
    }
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(
        WaitUntil([&] { return server.player.kob.History().find("The game is full (3 of 3)") != std::string::npos; },
                  "the full game's line"));
    if (game == 1) PrintFigure("native relay (chocolate-server) relaying 3 players", server.Newest(), 5);
    // The game ends: the players' kobs end and give their seats back.
    for (auto& p : players) p->End("engine.pid", "chocolate-doom");
    for (auto& p : players) ASSERT_TRUE(p->kob.WaitForExit(GameMs));
    ASSERT_TRUE(
        WaitUntil([&] { return server.Pids().size() >= static_cast<size_t>(game + 1); }, "the relay started afresh"))
        << server.player.kob.History();
  }
  const std::string lines = server.player.kob.History();
  EXPECT_NE(lines.find("alpha (81.2.69.1) took a seat"), std::string::npos) << lines;
  EXPECT_NE(lines.find("gamma (81.2.69.2) took a seat"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" left: 0 of 3 players"), std::string::npos) << lines;
  EXPECT_NE(lines.find("kob: chocolate-server starts afresh for the next game."), std::string::npos) << lines;
  EXPECT_FALSE(server.player.kob.Exited());
}

// A relay that dies is told and started again, three times a minute at
// most; the fourth end within the minute ends kob with 1.
TEST(RelayE2E, ARelayThatDiesStartsAgainThreeTimesAMinuteThenKobEnds) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({0});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx3, "chocolate-server");
  ASSERT_TRUE(server.player.Launch({"--native", "--serve", "--port", "2400"}, {"F2"}));
  for (size_t start = 1; start <= 4; ++start) {
    ASSERT_TRUE(server.WaitForStarts(start));
    kill(server.Newest(), SIGKILL);
    if (start < 4) {
      ASSERT_TRUE(WaitUntil([&] { return server.Pids().size() > start; }, "the next start"))
          << server.player.kob.History();
    }
  }
  ASSERT_TRUE(server.player.kob.WaitForExit(GameMs));
  EXPECT_EQ(server.player.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(server.player.kob,
                     "kob: chocolate-server was ended by signal 9 (Killed)\n"
                     "kob: starting chocolate-server again\n"));
  EXPECT_TRUE(Showed(server.player.kob, "kob: the relay ended 4 times within a minute: giving up\n"));
  EXPECT_EQ(server.Pids().size(), 4u);
}

// SIGKILL of kob --serve takes its server with it. A second --serve on the
// same port meanwhile says once that the port is taken, counts no crash,
// and starts its server once the port is free.
TEST(RelayE2E, TheServerDiesWithKobAndATakenPortIsWaitedFor) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({0});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server first(net, Ipx3, "chocolate-server"), second(net, Ipx3, "chocolate-server");
  ASSERT_TRUE(first.player.Launch({"--native", "--serve", "--port", "2400"}, {"F2"}));
  ASSERT_TRUE(first.WaitForStarts(1));
  ASSERT_TRUE(second.player.Launch({"--native", "--serve", "--port", "2400"}, {"F2"}));
  ASSERT_TRUE(
      second.player.kob.WaitForText("kob: UDP port 2400 is taken by another program: waiting until it is free"));
  first.player.kob.Signal(SIGKILL);
  ASSERT_TRUE(first.player.kob.WaitForExit(GameMs));
  EXPECT_TRUE(WaitUntil([&] { return !Running(first.Newest()); }, "the end of the first relay's server"));
  ASSERT_TRUE(second.WaitForStarts(1));
  EXPECT_TRUE(second.player.kob.WaitForText("kob: UDP port 2400 is free: starting chocolate-server"));
  EXPECT_EQ(second.Pids().size(), 1u);
  EXPECT_FALSE(Showed(second.player.kob, "again")) << second.player.kob.History();
}

namespace {

// A stranger's script in the server's namespace: claims the three seats
// of the relay on port 2401 from its one address and gives them back,
// `times` over, holding them `hold` seconds each time. An address holds one
// seat that no player's game has joined: the other two claims are full.
e2e::RunResult FillAndEmpty(TwoHomesAndAServer& net, int times, const std::string& hold) {
  const std::string script =
      "for i in $(seq " + std::to_string(times) +
      "); do exec 3<>/dev/tcp/127.0.0.1/2401 || exit 1; echo 'CLAIM evil1' >&3; read -r a <&3; "
      "exec 4<>/dev/tcp/127.0.0.1/2401 5<>/dev/tcp/127.0.0.1/2401 || exit 1; "
      "echo 'CLAIM evil2' >&4; echo 'CLAIM evil3' >&5; "
      "read -r b <&4; read -r c <&5; [ \"$a/$b/$c\" = 'OK 1 3/FULL 1 3/FULL 1 3' ] || { echo \"$a/$b/$c\"; exit 2; }; "
      "sleep " +
      hold + "; exec 3>&- 4>&- 5>&-; sleep 0.05; done";
  return net.RunIn(net.Server(), {"/bin/bash", "-c", script}, GameMs);
}

size_t Count(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

}  // namespace

// A stranger who claims seats and gives them back over and over holds one
// seat at a time from its address and never starts the relay afresh (no
// game began); its lines are held back past their budget, told once.
TEST(RelayE2E, ClaimsThatComeAndGoStartNothingAfresh) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({0});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx3, "chocolate-server");
  ASSERT_TRUE(server.player.Launch({"--native", "--serve", "--port", "2400"}, {"F2"}));
  ASSERT_TRUE(server.WaitForStarts(1));
  ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));

  const e2e::RunResult churn = FillAndEmpty(net, 40, "0");
  ASSERT_EQ(churn.status, 0) << churn.out << churn.err;
  ASSERT_TRUE(server.player.kob.WaitForText("lines are held back"));
  EXPECT_EQ(server.Pids().size(), 1u);
  const std::string history = server.player.kob.History();
  EXPECT_EQ(history.find("starts afresh"), std::string::npos) << history;
  EXPECT_EQ(history.find("games end faster"), std::string::npos) << history;
  EXPECT_LE(Count(history, "took a seat") + Count(history, " left: "), 30u) << history;
  EXPECT_EQ(Count(history, "The seats change too often"), 1u) << history;
}

// The relay's server killed while two players are in its game: it starts
// again, and every seat of the old server's game is closed at once, the
// relay's lines saying why, so that the same command claims one again.
TEST(RelayE2E, ARelayServerKilledMidGameClosesEverySeat) {
  SKIP_WITHOUT_NFT();
  ASSERT_TRUE(e2e::lan::EngineReady());
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({1, 1});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx2, "chocolate-server");
  ASSERT_TRUE(server.player.Launch({"--native", "--serve"}, {"F2"}));
  ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));
  ASSERT_TRUE(server.WaitForStarts(1));
  Player alpha(NetNamespaces::In(net.Home(0, 1)), Ipx2, "alpha"),
      gamma(NetNamespaces::In(net.Home(1, 1)), Ipx2, "gamma");
  for (Player* p : {&alpha, &gamma}) ASSERT_TRUE(p->Launch({"--native", "--peer", "81.2.69.10", "-nosound"}, {"F2"}));
  for (Player* p : {&alpha, &gamma}) ASSERT_TRUE(p->WaitForEngine(" of 2 (2 nodes)"));
  ASSERT_TRUE(
      WaitUntil([&] { return server.player.kob.History().find("The game is full (2 of 2)") != std::string::npos; },
                "the full game"))
      << server.player.kob.History();

  kill(server.Newest(), SIGKILL);
  ASSERT_TRUE(server.WaitForStarts(2));
  for (const char* seat : {"alpha (81.2.69.1)", "gamma (81.2.69.2)"})
    EXPECT_TRUE(WaitUntil(
        [&] {
          return server.player.kob.History().find(std::string(seat) + " left (the relay's server started afresh)") !=
                 std::string::npos;
        },
        seat))
        << server.player.kob.History();
  const std::string lines = server.player.kob.History();
  EXPECT_NE(lines.find("kob: chocolate-server was ended by signal 9 (Killed)\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("kob: starting chocolate-server again\n"), std::string::npos) << lines;
  const e2e::RunResult described = net.RunIn(
      net.Server(), {"/usr/bin/python3", KOB_E2E_DIR "/stranger.py", "describe", "127.0.0.1", "2343"}, GameMs);
  EXPECT_NE(described.out.find("TAKEN 0\n"), std::string::npos) << described.out;
  EXPECT_EQ(described.out.find("RUNNING"), std::string::npos) << described.out;
}

// A stranger behind a router takes every place of the DOSBox relay's
// tunnel server with registrations of its own, first while nobody holds a
// seat, then while a player behind another router holds one and has no
// place: each time the relay starts afresh (the second within its bound),
// says why, closes the seat, and its tunnel answers again.
TEST(RelayE2E, ADosBoxTunnelFilledByAStrangerStartsAfresh) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  TwoHomesAndAServer net({1, 1});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx3, "dosbox");
  server.player.kob.WriteFile("DOOM2.WAD", "IWAD");
  ASSERT_TRUE(server.player.Launch({"--dosbox", "--serve"}, {"F2"}));
  ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));
  ASSERT_TRUE(server.WaitForStarts(1));
  auto registrations = [&](int count) {
    return net.RunIn(
        net.Home(0, 1),
        {"/usr/bin/python3", KOB_E2E_DIR "/stranger.py", "register", "81.2.69.10", "19900", std::to_string(count)},
        GameMs);
  };
  // The tunnel keeps 16 clients, its own DOSBox one of them: 15 more take
  // every place.
  ASSERT_TRUE(WaitUntil([&] { return registrations(1).out == "answered 1\n"; }, "the tunnel's first answer"));
  const e2e::RunResult filled = registrations(14);
  EXPECT_EQ(filled.status, 0) << filled.err;
  ASSERT_TRUE(server.WaitForStarts(2)) << filled.out;
  EXPECT_TRUE(Showed(server.player.kob,
                     "kob: DOSBox's tunnel has no place left for the players who hold a seat: it starts afresh.\n"));
  ASSERT_TRUE(WaitUntil([&] { return registrations(1).out == "answered 1\n"; }, "the fresh tunnel's answer"));

  e2e::InNamespace player(net.Home(1, 1), {"/usr/bin/python3", KOB_E2E_DIR "/stranger.py", "claim", "81.2.69.10",
                                           "19901", "beta", "60", TwoHomesAndAServer::HomeAddress(1, 1)});
  ASSERT_TRUE(WaitUntil([&] { return player.Output().find(" OK 1 3") != std::string::npos; }, "the player's seat"))
      << player.Output();
  EXPECT_EQ(registrations(14).status, 0);
  ASSERT_TRUE(server.WaitForStarts(3));
  EXPECT_TRUE(Showed(server.player.kob, "beta (81.2.69.2) left (the relay's server started afresh)"));
}

// Ctrl-C, SIGTERM and SIGHUP end the relay and kob, which ends by the
// same signal; nothing of the relay is left.
TEST(RelayE2E, EndSignalsEndTheRelayAndKob) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TwoHomesAndAServer net({0});
    ASSERT_TRUE(net.Ready()) << net.Failure();
    Server server(net, Ipx3, "chocolate-server");
    ASSERT_TRUE(server.player.Launch({"--native", "--serve"}, {"F2"}));
    ASSERT_TRUE(server.WaitForStarts(1));
    ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));
    if (sig == SIGINT)
      server.player.kob.Keys({"C-c"});
    else
      server.player.kob.Signal(sig);
    ASSERT_TRUE(server.player.kob.WaitForExit(GameMs)) << server.player.kob.History();
    EXPECT_EQ(server.player.kob.ExitSignal(), sig) << server.player.kob.History();
    EXPECT_FALSE(Running(server.Newest()));
    EXPECT_EQ(server.Pids().size(), 1u);
    EXPECT_TRUE(Showed(server.player.kob, "kob: the relay has stopped ("));
  }
}

// DOSBox's tunnel server alone relays three DOSBox players behind the two
// routers, game after game: the stand-in IPXSETUP of each waits until the
// test lets it go, so every player's DOSBox is connected at once.
TEST(RelayE2E, ThreeDosBoxPlayersBehindTwoRoutersConnectThroughTheServerGameAfterGame) {
  SKIP_WITHOUT_NFT();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  TwoHomesAndAServer net({2, 1});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Server server(net, Ipx3, "dosbox");
  server.player.kob.WriteFile("DOOM2.WAD", "IWAD");
  ASSERT_TRUE(server.player.Launch({"--dosbox", "--serve"}, {"F2"}));
  ASSERT_TRUE(server.player.kob.WaitForText("until kob is ended (Ctrl-C)"));
  ASSERT_TRUE(server.WaitForStarts(1));
  EXPECT_TRUE(Showed(server.player.kob, "The players type: kob --dosbox --peer 81.2.69.10:19900\n"));
  const std::string config = server.player.kob.ReadFile("KOBBOX.CONF");
  EXPECT_NE(config.find("cycles=fixed 1\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("[autoexec]\r\nipxnet startserver 19900\r\n"), std::string::npos) << config;
  ASSERT_TRUE(WaitUntil(
      [&] { return server.player.kob.ReadFile("KOBBOX.LOG").find("IPX: Connected to server") != std::string::npos; },
      "the tunnel server"));
  PrintFigure("DOSBox relay idle", server.Newest(), 5);
  // DOOM's traffic of three players through it (bench/ipx_relay.py), from
  // behind router A: a figure, whatever it finds.
  e2e::RunResult relayed;
  std::thread load([&] {
    relayed = net.RunIn(net.Home(0, 1),
                        {"python3", KOB_E2E_DIR "/../../bench/ipx_relay.py", "--players", "3", "--seconds", "6",
                         TwoHomesAndAServer::ServerAddress, "19900"},
                        20000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  PrintFigure("DOSBox relay relaying 3 players' packets", server.Newest(), 5);
  load.join();
  printf("[ FIGURE   ] DOSBox relay, the load: %s", relayed.out.empty() ? "none ran\n" : relayed.out.c_str());

  for (int game = 1; game <= 2; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    std::vector<std::unique_ptr<Player>> players = e2e::lan::PlayersBehindTwoRouters(net, Ipx2);
    for (auto& p : players) {
      p->kob.WriteFile("DOOM2.WAD", "IWAD");
      p->kob.WriteFile("DOOM2.EXE", "MZ");
      p->kob.WriteFile("IPXSETUP.COM", e2e::StandIn("IPXSETUP.ARG", "GO"));
      ASSERT_TRUE(p->Launch({"--dosbox", "--peer", "81.2.69.10"}, {"F2"}));
    }
    for (auto& p : players) {
      ASSERT_TRUE(WaitUntil([&] { return p->kob.Exists("IPXSETUP.ARG"); }, "the player's IPXSETUP"))
          << p->DosBoxLog() << p->kob.History();
      EXPECT_NE(p->DosBoxLog().find("IPX: Connected to server."), std::string::npos) << p->DosBoxLog();
      EXPECT_EQ(p->kob.ReadFile("KOB.TMP"), "-warp 1\r\n-nodes 3\r\n");
    }
    EXPECT_TRUE(
        WaitUntil([&] { return server.player.kob.History().find("The game is full (3 of 3)") != std::string::npos; },
                  "the full game's line"));
    const std::string log = server.player.kob.ReadFile("KOBBOX.LOG");
    EXPECT_NE(log.find("IPXSERVER: Connect from 81.2.69.1"), std::string::npos) << log;
    EXPECT_NE(log.find("IPXSERVER: Connect from 81.2.69.2"), std::string::npos) << log;
    for (auto& p : players) p->kob.WriteFile("GO", "");
    for (auto& p : players) ASSERT_TRUE(p->kob.WaitForExit(GameMs)) << p->DosBoxLog();
    ASSERT_TRUE(
        WaitUntil([&] { return server.Pids().size() >= static_cast<size_t>(game + 1); }, "the relay started afresh"))
        << server.player.kob.History();
  }
  EXPECT_TRUE(Showed(server.player.kob, "kob: DOSBox starts afresh for the next game.\n"));
  EXPECT_FALSE(server.player.kob.Exited());
}

// On the relay's own network the players need no address: --join finds it.
TEST(RelayE2E, OnItsOwnNetworkJoinFindsTheRelay) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(e2e::lan::EngineReady());
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  e2e::SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player relay(lan, 1, Ipx2, "relay"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  ASSERT_TRUE(relay.Launch({"--native", "--serve"}, {"F2"}));
  ASSERT_TRUE(relay.kob.WaitForText("until kob is ended (Ctrl-C)"));
  for (Player* p : {&beta, &gamma}) ASSERT_TRUE(p->Launch({"--native", "--join", "-nosound"}, {"F2"}));
  for (Player* p : {&beta, &gamma}) ASSERT_TRUE(TakeTheOnlyGame(*p));
  for (Player* p : {&beta, &gamma}) ASSERT_TRUE(p->WaitForEngine(" of 2 (2 nodes)"));
  EXPECT_NE(beta.EngineLog().find("player 1 of 2") == std::string::npos,
            gamma.EngineLog().find("player 1 of 2") == std::string::npos);
  EXPECT_NE(beta.EngineArgs().find("-connect\n10.77.0.1:2342\n-nodes\n2\n"), std::string::npos) << beta.EngineArgs();
  EXPECT_TRUE(Showed(beta.kob, "Joining relay (10.77.0.1): DOOM 2 over IPX, "));
  EXPECT_TRUE(Showed(relay.kob, "\n              or: kob --native --join   (on this network)\n"));
}
