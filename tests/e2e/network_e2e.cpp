// SPDX-License-Identifier: GPL-2.0-or-later
// Network games on a simulated LAN: one kob per network namespace, each in
// its own directory and HOME, the real engines and DOSBox headless (SDL's
// dummy drivers, no sound). Players start in the order real groups do:
// joiners before the host, each with KOB.LST in an order of its own.
//
// The engine and DOSBox are reached through small scripts first on PATH
// that note their pid (exec keeps it) and send their output, a line at a
// time (stdbuf), to a log in the player's directory, so the terminal shows kob's own lines and each test
// ends what it started by its own pid. The namespaces go at the end with
// whatever still runs in them. Every host runs with --no-upnp: this LAN has
// no router to ask, and no test asks one outside its own namespaces.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lan_player.h"
#include "netns.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::RunResult;
using e2e::Screen;
using e2e::SimulatedLan;
using namespace e2e::lan;

namespace {

bool NamespaceExists(const std::string& name) {
  std::istringstream lines(e2e::RunCommand({"ip", "netns", "list"}).out);
  for (std::string line; std::getline(lines, line);)
    if (line.substr(0, line.find(' ')) == name) return true;
  return false;
}

const std::string Ipx3 = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});
const std::string Ipx2 = Settings({{"SERIAL", "0"}, {"IPX", "1"}});

}  // namespace

TEST(NetworkE2E, TheSimulatedLanHasItsAddressesAndGoesAwayWhole) {
  SKIP_WITHOUT_NAMESPACES();
  std::vector<std::string> names;
  {
    SimulatedLan lan(2);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    names = {lan.BridgeNamespace(), lan.Machine(1), lan.Machine(2)};
    RunResult addresses = lan.Run(2, {"ip", "-4", "-o", "addr", "show", "dev", "eth0"});
    EXPECT_NE(addresses.out.find("inet 10.77.0.2/24"), std::string::npos) << addresses.out << addresses.err;
    RunResult route = lan.Run(1, {"ip", "route", "show", "default"});
    EXPECT_NE(route.out.find("default dev eth0"), std::string::npos) << route.out;
    for (const std::string& name : names) EXPECT_TRUE(NamespaceExists(name)) << name;
    // Something left running in a namespace goes with it.
    e2e::RunCommand({"sh", "-c", "ip netns exec " + lan.Machine(1) + " sleep 600 >/dev/null 2>&1 &"});
  }
  for (const std::string& name : names) EXPECT_FALSE(NamespaceExists(name)) << name;
}

TEST(NetworkE2E, IpxJoinersThatStartFirstWaitAndAllThreePlay) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx3), second(lan, 2, Ipx3), third(lan, 3, Ipx3);

  ASSERT_TRUE(second.Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
  ASSERT_TRUE(third.Launch({"--native", "--peer", "10.77.0.1:2342", "-nosound"}, {"F2"}));
  // Several seconds before the host; nobody's engine has started.
  ASSERT_TRUE(second.WaitForWaiting(5));
  ASSERT_TRUE(third.WaitForWaiting(3));
  EXPECT_TRUE(Showed(third.kob, "Waiting for the game at 10.77.0.1:2342 ..."));
  EXPECT_FALSE(second.Started("engine.pid"));

  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 3 (3 nodes)"));
  for (const Player* joiner : {&second, &third}) ASSERT_TRUE(joiner->WaitForEngine(" of 3 (3 nodes)"));
  EXPECT_NE(second.EngineLog().find("player 2 of 3") == std::string::npos,
            third.EngineLog().find("player 2 of 3") == std::string::npos);

  // The host said how to join before its engine started.
  EXPECT_TRUE(Showed(host.kob,
                     "chocolate-doom gets: -iwad /usr/share/games/doom/freedoom2.wad -warp 1 -nosound "
                     "-privateserver -nodes 3\n"
                     "This computer hosts DOOM 2 for 3 players over IPX, on UDP port 2342 and TCP port 2343 for "
                     "kob's description of the game.\n"
                     "Its addresses: 10.77.0.1, 127.0.0.1 (this computer only)\n"
                     "The others type: kob --native --peer 10.77.0.1:2342\n"
                     "             or: kob --native --join   (on this network)\n"));
}

namespace {

// An X display of the test's own (Xvfb), as a desktop has one; kobs in the
// LAN's namespaces reach it through its socket under /tmp/.X11-unix (its
// abstract socket stays in the test's own network namespace).
class Desktop {
 public:
  Desktop() {
    // A display number nobody has (no socket, no lock file).
    for (int i = 0; i < 200 && display_.empty(); ++i) {
      const std::string number = std::to_string(70 + (getpid() + i) % 200);
      if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
          access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
        display_ = ":" + number;
    }
    if (display_.empty()) return;
    const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", display_.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ready_ =
        pid_ > 0 && WaitUntil([&] { return access(socket.c_str(), F_OK) == 0 && !Windows().empty(); }, "the X display");
  }
  ~Desktop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Display() const { return display_; }
  // xwininfo's line of the root window's children: "  0 children." for none.
  std::string Windows() const {
    const RunResult tree = e2e::RunCommand({"xwininfo", "-root", "-children", "-display", display_});
    const std::regex children(R"(([0-9]+) child(ren)?[.:])");
    std::smatch m;
    return std::regex_search(tree.out, m, children) ? m.str(0) + "\n" + tree.out : "";
  }
  bool NoWindow() const { return Windows().rfind("0 children.", 0) == 0; }

 private:
  std::string display_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace

// On a desktop the joiner who starts first is in the game once the host
// is: its engine's query runs without the display, so no window of "No
// response from ..." waits for a click, and every query ends at its bound.
TEST(NetworkE2E, AJoinerFirstOnADesktopGetsInAndNoQueryLeavesAWindow) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  if (Installed("Xvfb").empty() || Installed("xwininfo").empty())
    GTEST_SKIP() << "Xvfb or xwininfo is not installed (apt-get install xvfb x11-utils)";
  Desktop desktop;
  ASSERT_TRUE(desktop.Ready());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2), joiner(lan, 2, Ipx2);
  // The games themselves stay headless (SDL's dummy drivers), as in every
  // test here: a window on the display can only be a query's.
  for (Player* p : {&host, &joiner}) p->kob.env.push_back("DISPLAY=" + desktop.Display());

  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.1", "--wait", "60", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.WaitForWaiting(8));
  EXPECT_TRUE(desktop.NoWindow()) << desktop.Windows();
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
  EXPECT_FALSE(Showed(joiner.kob, "did not answer"));
  EXPECT_TRUE(desktop.NoWindow()) << desktop.Windows();
}

namespace {

// The engine reached through a stand-in that, unlike the players' own, lets
// its output go to kob as the engine itself would; its pid noted for the end.
void EngineWritingToKob(const Player& player, const std::string& body) {
  const std::string path = player.kob.Dir() + "/bin/chocolate-doom";
  std::ofstream(path) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*|*\" -localsearch \"*) exec "
                      << Installed("chocolate-doom") << " \"$@\";; esac\necho $$ > engine.pid\n"
                      << body;
  chmod(path.c_str(), 0755);
}

// The rows of a screen that begin with text.
int RowsBeginningWith(const Screen& screen, const std::string& text) {
  int rows = 0;
  for (int y = 1; y <= screen.height; ++y) rows += screen.Row(y).rfind(text, 0) == 0;
  return rows;
}

}  // namespace

// A host at 80x25 keeps its screen for kob's lines while the game runs: the
// engine's start-up lines go into KOBGAME.LOG, named in one line, and the
// join block's command and every Players line stay on the screen.
TEST(NetworkE2E, TheHostsScreenKeepsTheJoinBlockAndThePlayersAt80x25) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx3, "alpha"), beta(lan, 2, Ipx3, "beta"), gamma(lan, 3, Ipx3, "gamma");
  EngineWritingToKob(host, "exec " + Installed("chocolate-doom") + " \"$@\"\n");
  ASSERT_EQ(host.kob.startWidth, 80);
  ASSERT_EQ(host.kob.startHeight, 25);
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("The engine's lines go into KOBGAME.LOG"));
  for (Player* joiner : {&beta, &gamma}) {
    ASSERT_TRUE(joiner->Launch({"--native", "--peer", "10.77.0.1", "-nosound"}, {"F2"}));
    ASSERT_TRUE(joiner->kob.WaitForText("Starting chocolate-doom", GameMs));
  }
  // Once the engine's start-up lines are in the log and the game has begun
  // with both joiners counted.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return host.kob.ReadFile("KOBGAME.LOG").find("player 1 of 3") != std::string::npos &&
               host.kob.History().find("Players: 3 of 3") != std::string::npos;
      },
      "the host's engine running with every player counted"))
      << host.kob.ReadFile("KOBGAME.LOG") << host.kob.History();
  const Screen screen = host.kob.Capture();
  EXPECT_EQ(RowsBeginningWith(screen, "The others type: kob --native --peer 10.77.0.1:2342"), 1) << screen.Dump();
  EXPECT_EQ(RowsBeginningWith(screen, "Players: 2 of 3: "), 1) << screen.Dump();
  EXPECT_EQ(RowsBeginningWith(screen, "Players: 3 of 3: "), 1) << screen.Dump();
  EXPECT_EQ(RowsBeginningWith(screen, "The engine's lines go into KOBGAME.LOG (the last ones shown if it fails)."), 1)
      << screen.Dump();
  EXPECT_EQ(screen.Dump().find("D_InitNetGame"), std::string::npos) << screen.Dump();
  EXPECT_NE(host.kob.ReadFile("KOBGAME.LOG").find("D_InitNetGame"), std::string::npos);
}

// A hosting engine that fails: its own last lines, error and all, shown
// from its log after it ended, with how it ended.
TEST(NetworkE2E, AHostsEngineThatFailsShowsItsLastLines) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(1);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2, "alpha");
  std::string body;
  for (int i = 1; i <= 12; ++i) body += "echo start-up line " + std::to_string(i) + "\n";
  EngineWritingToKob(host, body + "echo 'R_Init: no such texture' >&2\nexit 3\n");
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForExit(GameMs));
  EXPECT_EQ(host.kob.ExitStatus(), 3);
  std::string last = "The last lines of KOBGAME.LOG:\n";
  for (int i = 6; i <= 12; ++i) last += "  start-up line " + std::to_string(i) + "\n";
  EXPECT_TRUE(Showed(host.kob, last + "  R_Init: no such texture\nkob: chocolate-doom ended with exit status 3\n"));
  EXPECT_EQ(host.kob.History().find("start-up line 5\n"), std::string::npos) << host.kob.History();
  EXPECT_NE(host.kob.ReadFile("KOBGAME.LOG").find("start-up line 1\n"), std::string::npos)
      << host.kob.ReadFile("KOBGAME.LOG");
}

// The README's set-up for playing with others, on the second machine of the
// LAN: kob installed for the user where `make install PREFIX=$HOME/.local`
// puts it (staged into that machine's HOME, as the package checks stage
// theirs), ~/.local/bin first on PATH, and the command of the host's join
// block typed as it stands into a shell.
TEST(NetworkE2E, TheJoinCommandPastedWhereKobIsInstalled) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2), joiner(lan, 2, Ipx2);
  const std::string prefix = joiner.kob.Dir() + "/.local";
  const RunResult installed =
      e2e::RunCommand({KOB_CMAKE, "--install", KOB_BUILD_DIR, "--prefix", prefix, "--component", "kob"}, GameMs);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  ASSERT_TRUE(host.Launch({"--native", "--no-upnp"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer"));
  std::smatch typed;
  const std::string block = host.kob.History();
  ASSERT_TRUE(std::regex_search(block, typed, std::regex("The others type: (.*)\n"))) << block;
  const std::string command = typed[1];
  EXPECT_EQ(command, "kob --native --peer 10.77.0.1:2342");

  joiner.kob.env.push_back("PATH=" + prefix + "/bin:" + joiner.kob.Dir() + "/bin:/usr/bin:/bin");
  joiner.kob.env.push_back("PS1=ready> ");
  joiner.kob.StartInShell("exec bash --norc --noprofile -i");
  ASSERT_TRUE(joiner.kob.WaitForText("ready>"));
  joiner.kob.Type("command -v kob");
  joiner.kob.Keys({"Enter"});
  ASSERT_TRUE(joiner.kob.WaitForText(prefix + "/bin/kob"));
  joiner.kob.Type(command);
  joiner.kob.Keys({"Enter"});
  ASSERT_TRUE(joiner.kob.WaitForText("Enables you to play across"));
  joiner.kob.Keys({"F2"});
  ASSERT_TRUE(host.WaitForEngine("player 1 of 2 (2 nodes)"));
  ASSERT_TRUE(joiner.WaitForEngine("player 2 of 2 (2 nodes)"));
}

TEST(NetworkE2E, TcpIpAgreesOnOneHostWhateverEachListsOrder) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const std::string tcp = Settings({{"SERIAL", "0"}, {"TCP", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});
  auto entry = [](const char* name, int machine) {
    return std::string(name) + " 10.77.0." + std::to_string(machine) + " 10.77.0.254 10.77.0.254 255.255.255.0 lan\r\n";
  };
  const std::string alpha = entry("alpha", 1), beta = entry("beta", 2), gamma = entry("gamma", 3);
  struct Machine {
    std::string list;         // each player's own order
    int own;                  // the row of the player's own computer
    std::vector<int> others;  // the rows of the other two
  } machines[] = {
      {gamma + beta + alpha, 2, {0, 1}},
      {alpha + beta + gamma, 1, {0, 2}},
      {beta + gamma + alpha, 1, {0, 2}},
  };
  Player alphaPlayer(lan, 1, tcp), betaPlayer(lan, 2, tcp), gammaPlayer(lan, 3, tcp);
  Player* players[] = {&alphaPlayer, &betaPlayer, &gammaPlayer};
  // The joiners first, then the one the rule makes host.
  for (int i : {1, 2, 0}) {
    Player& p = *players[i];
    const Machine& m = machines[i];
    p.kob.WriteFile("KOB.LST", "_START\r\n" + m.list + "_END\r\n");
    ASSERT_TRUE(p.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
    ASSERT_TRUE(p.kob.WaitForText("Select your computer. ESC to finish"));
    for (int down = 0; down < m.own; ++down) p.kob.Keys({"Down"});
    p.kob.Keys({"Space", "Escape"});
    ASSERT_TRUE(p.kob.WaitForText("Select 2 other computers. ESC to finish"));
    int at = 0;
    for (int row : m.others) {
      for (; at < row; ++at) p.kob.Keys({"Down"});
      p.kob.Keys({"Space"});
    }
    p.kob.Keys({"Escape"});
    if (i != 0) {
      ASSERT_TRUE(p.WaitForWaiting(1));
    }
  }
  for (Player* p : players) ASSERT_TRUE(p->WaitForEngine(" of 3 (3 nodes)"));

  int hosting = 0;
  for (Player* p : players) hosting += p->kob.History().find("This computer hosts DOOM 2") != std::string::npos;
  EXPECT_EQ(hosting, 1);
  // Each side tells its launch once, after its host was chosen (and its game taken).
  for (Player* p : players) {
    const std::string told = p->kob.History();
    const size_t summary = told.find("KOBLAN.BAT starts tcpsetup");
    EXPECT_NE(summary, std::string::npos) << told;
    EXPECT_EQ(told.find("KOBLAN.BAT starts", summary + 1), std::string::npos) << told;
  }
  EXPECT_TRUE(Showed(alphaPlayer.kob,
                     "This computer hosts DOOM 2 for 3 players over TCP/IP, on UDP port 2342 and "
                     "TCP port 2343 for kob's description of the game.\n"));
  EXPECT_TRUE(Showed(alphaPlayer.kob, "The others start kob --native, press F2 and pick the same computers.\n"));
  for (Player* p : {&betaPlayer, &gammaPlayer})
    EXPECT_NE(ReadAll(p->kob.Dir() + "/engine.args").find("-connect\n10.77.0.1\n"), std::string::npos);
  // The launch files are as the list gives them, whatever the engines got.
  EXPECT_EQ(betaPlayer.kob.ReadFile("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1 -nosound  -nodes 10.77.0.1 10.77.0.3 \r\n");
  EXPECT_EQ(alphaPlayer.kob.ReadFile("KOBLAN.BAT"),
            "tcpsetup -doom2 -warp 1 -nosound  -nodes 10.77.0.3 10.77.0.2 \r\n");
}

TEST(NetworkE2E, DosBoxIpxJoinerThatStartsFirstConnectsToTheTunnel) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Ipx2), joiner(lan, 2, Ipx2);
  // IPXSETUP stand-ins: the host's waits until the file GO exists, so its
  // tunnel server stays; the joiner's ends at once.
  const std::string waitForGo = {'\xB8', '\x00', '\x3D', '\xBA', '\x0F', '\x01', '\xCD', '\x21', '\x72',
                                 '\xF6', '\xB8', '\x00', '\x4C', '\xCD', '\x21', 'G',    'O',    '\0'};
  const std::string endAtOnce = {'\xB8', '\x00', '\x4C', '\xCD', '\x21'};
  for (Player* p : {&host, &joiner}) {
    p->kob.WriteFile("DOOM2.WAD", "IWAD");
    p->kob.WriteFile("DOOM2.EXE", "MZ");
  }
  host.kob.WriteFile("IPXSETUP.COM", waitForGo);
  joiner.kob.WriteFile("IPXSETUP.COM", endAtOnce);

  ASSERT_TRUE(joiner.Launch({"--dosbox", "--peer", "10.77.0.1"}, {"F2"}));
  ASSERT_TRUE(joiner.WaitForWaiting(3));
  EXPECT_TRUE(Showed(joiner.kob, "Waiting for the game at 10.77.0.1:19900 ..."));
  EXPECT_FALSE(joiner.Started("dosbox.pid"));
  ASSERT_TRUE(host.Launch({"--dosbox", "--no-upnp"}, {"F2"}));
  ASSERT_TRUE(joiner.kob.WaitForExit(GameMs)) << joiner.DosBoxLog();
  EXPECT_NE(joiner.DosBoxLog().find("IPX: Connected to server."), std::string::npos) << joiner.DosBoxLog();
  host.kob.WriteFile("GO", "");
  ASSERT_TRUE(host.kob.WaitForExit(GameMs)) << host.DosBoxLog();
  EXPECT_NE(host.DosBoxLog().find("IPXSERVER: Connect from 10.77.0.2"), std::string::npos) << host.DosBoxLog();
  EXPECT_TRUE(Showed(host.kob,
                     "This computer hosts DOOM 2 for 2 players over IPX, on UDP port 19900 and TCP port 19901 for "
                     "kob's description of the game.\n"
                     "Its addresses: 10.77.0.1, 127.0.0.1 (this computer only)\n"
                     "The others type: kob --dosbox --peer 10.77.0.1:19900\n"));
}

TEST(NetworkE2E, APeerWithNoMachineEndsTheWaitAtItsBound) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(1);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player joiner(lan, 1, Ipx2);
  ASSERT_TRUE(joiner.Launch({"--native", "--peer", "10.77.0.9", "--wait", "3", "-nosound"}, {"F2"}));
  ASSERT_TRUE(joiner.kob.WaitForExit(GameMs));
  EXPECT_EQ(joiner.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(joiner.kob, "kob: the game at 10.77.0.9:2342 did not answer in 3 s (see --wait)\n"));
  EXPECT_FALSE(joiner.Started("engine.pid"));
}

// Ctrl-C while a joining side waits, typed in a shell with job control:
// whether it comes while kob sleeps between two questions or while the
// engine's query runs, the wait ends with 130 and the terminal is as the
// shell had it. A stand-in engine answers the query at once or sleeps on it.
TEST(NetworkE2E, CtrlCEndsTheWaitWith130AndLeavesTheTerminalSane) {
  ASSERT_TRUE(EngineReady());
  for (const char* query : {"exit 255", "exec sleep 60"}) {
    SCOPED_TRACE(query);
    Kob kob;
    kob.WriteFile("KOB.CFG", Ipx2);
    std::filesystem::create_directory(kob.Dir() + "/bin");
    const std::string engine = kob.Dir() + "/bin/chocolate-doom";
    std::ofstream(engine) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*) echo $$ >> queries; " << query
                          << ";; esac\necho $$ > engine.pid\n";
    chmod(engine.c_str(), 0755);
    kob.env = {"PATH=" + kob.Dir() + "/bin:/usr/bin:/bin", "PS1=ready> "};
    kob.StartInShell("exec bash --norc --noprofile -i");
    ASSERT_TRUE(kob.WaitForText("ready>"));
    kob.Type("\"$KOB\" --native --peer 127.0.0.1:2399; echo \"kob ended with $?\"; stty -a > shell.stty");
    kob.Keys({"Enter"});
    ASSERT_TRUE(kob.WaitForText("Enables you to play across"));
    kob.Keys({"F2"});
    ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return SecondsWaited(s) >= 2; }, "two seconds of waiting"));
    kob.Keys({"C-c"});
    ASSERT_TRUE(kob.WaitForText("kob ended with 130"));
    ASSERT_TRUE(WaitUntil([&] { return kob.Exists("shell.stty"); }, "shell.stty", 10000));
    EXPECT_TRUE(Showed(kob, "kob: stopped waiting for the game at 127.0.0.1:2399\n"));
    EXPECT_FALSE(kob.Exists("engine.pid"));  // the game never started
    const std::string modes = ReadAll(kob.Dir() + "/shell.stty");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(kob.PaneInfo("#{alternate_on}"), "0");
    // No query is left running.
    std::istringstream pids(ReadAll(kob.Dir() + "/queries"));
    for (pid_t pid; pids >> pid;) EXPECT_NE(kill(pid, 0), 0) << "query " << pid << " still runs";
  }
}
