// SPDX-License-Identifier: GPL-2.0-or-later
// A host behind a home router: kob asks the real miniupnpd (UPnP IGD or
// NAT-PMP) to forward its port, a player on the "internet" side joins with
// the outside address the host printed, and the forward is gone when the
// game ends. Everything runs in the test's own network namespaces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dosbox_probe.h"
#include "harness.h"
#include "netns.h"
#include "panel_screen.h"

using e2e::HomeRouter;
using e2e::NetNamespaces;

namespace {

#define SKIP_WITHOUT_ROUTER()                                                                         \
  do {                                                                                                \
    std::string why;                                                                                  \
    if (!NetNamespaces::Usable(why)) GTEST_SKIP() << why;                                             \
    for (const char* tool : {"/usr/sbin/miniupnpd", "/usr/sbin/nft", "/usr/bin/upnpc"})               \
      if (access(tool, X_OK) != 0)                                                                    \
        GTEST_SKIP() << tool << " is not installed (Debian miniupnpd-nftables, nftables, miniupnpc)"; \
  } while (0)

constexpr int EngineStartMs = 30000;
const char* const Freedoom2 = "/usr/share/games/doom/freedoom2.wad";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first settings with IPX Network on instead of the serial cable.
std::string IpxSettings() {
  return Replaced(Replaced(e2e::DefaultSettingsFile, "SERIAL = 1\r\n", "SERIAL = 0\r\n"), "IPX = 0\r\n", "IPX = 1\r\n");
}

std::string RealEngine() {
  for (const char* dir : {"/usr/games", "/usr/local/bin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/chocolate-doom";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// One player's kob --native in a namespace, in its own directory and HOME,
// the engine behind a script that notes its pid (exec keeps it), so the
// test ends the engine by its own pid.
class Player {
 public:
  explicit Player(const std::string& ns) {
    kob.prefix = NetNamespaces::In(ns);
    kob.WriteFile("KOB.CFG", IpxSettings());
    std::filesystem::create_directory(kob.Dir() + "/bin");
    const std::string script = kob.Dir() + "/bin/chocolate-doom";
    // A query (the hosting kob asks its own engine) is no game: it notes nothing.
    std::ofstream(script) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*) exec " << RealEngine()
                          << " \"$@\";; esac\necho $$ > engine.pid\nexec " << RealEngine() << " \"$@\"\n";
    chmod(script.c_str(), 0755);
    kob.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
  }
  ~Player() { EndEngine(SIGKILL); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts kob and presses F2 once the panel is there.
  ::testing::AssertionResult Launch(const std::vector<std::string>& args) {
    kob.Start(args);
    if (auto shown = kob.WaitForText("Enables you to play across a Serial Cable"); !shown) return shown;
    kob.Keys({"F2"});
    return ::testing::AssertionSuccess();
  }

  bool EndEngine(int sig) {
    pid_t pid = 0;
    std::ifstream(kob.Dir() + "/engine.pid") >> pid;
    if (pid <= 0) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "chocolate-doom" && kill(pid, sig) == 0;
  }

  // What kob printed after the panel, the lines joined where the terminal
  // wrapped them.
  std::string Output() const { return kob.History(); }

  e2e::Kob kob;
};

::testing::AssertionResult EngineReady() {
  if (RealEngine().empty()) return ::testing::AssertionFailure() << "chocolate-doom is not installed";
  if (access(Freedoom2, R_OK) != 0) return ::testing::AssertionFailure() << Freedoom2 << " is not installed";
  return ::testing::AssertionSuccess();
}

// The peer in the command the host's block gives players outside (on the
// line that ends "(from the internet)"); "" when it gives none.
std::string PrintedPeer(const std::string& output, const std::string& runner = "--native") {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(from the internet)") == std::string::npos) continue;
    const std::string marker = "kob " + runner + " --peer ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return line.substr(from, line.find(' ', from) - from);
  }
  return "";
}

::testing::AssertionResult AnyHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return ::testing::AssertionSuccess();
  std::string all;
  for (const std::string& line : lines) all += "\n  " + line;
  return ::testing::AssertionFailure() << "no \"" << text << "\" in" << all;
}

// The host behind the router, a player outside joining it with what the
// host printed; the forward stands while they play and goes with the game.
void PlayFromOutside(HomeRouter& router, const std::string& method, bool upnp,
                     const std::string& hostBinary = e2e::KobUnderTest()) {
  Player host(router.Host()), outside(router.Internet());
  host.kob.binary = hostBinary;
  ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs)) << router.MiniupnpdLog();
  const std::string output = host.Output();
  EXPECT_NE(output.find("The router (" + method + ") forwards UDP 2342 to this computer until the game ends."),
            std::string::npos)
      << output;
  const std::string peer = PrintedPeer(output);
  ASSERT_EQ(peer, HomeRouter::OutsideAddress) << output;
  // The game's port, and the next for kob's description of the game.
  const std::vector<std::string> forwards = router.Forwards();
  ASSERT_EQ(forwards.size(), 2u);
  // nftables names the protocol by its number: 0x11 UDP, 0x6 TCP.
  EXPECT_TRUE(AnyHas(forwards, "0x11 th dport 2342 dnat ip to 192.168.7.2:2342"));
  EXPECT_TRUE(AnyHas(forwards, "0x6 th dport 2343 dnat ip to 192.168.7.2:2343"));
  if (upnp) {
    const std::vector<std::string> mappings = router.UpnpMappings();
    ASSERT_EQ(mappings.size(), 2u);
    EXPECT_TRUE(AnyHas(mappings, "UDP  2342->192.168.7.2:2342"));
    EXPECT_TRUE(AnyHas(mappings, "TCP  2343->192.168.7.2:2343"));
  }

  ASSERT_TRUE(outside.Launch({"--native", "--no-upnp", "--peer", peer, "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("player 1 of 2 (2 nodes)", EngineStartMs));
  ASSERT_TRUE(outside.kob.WaitForText("player 2 of 2 (2 nodes)", EngineStartMs));

  EXPECT_TRUE(outside.EndEngine(SIGTERM));
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  ASSERT_TRUE(host.kob.WaitForExit());
  EXPECT_TRUE(router.Forwards().empty());
  if (upnp) {
    EXPECT_TRUE(router.UpnpMappings().empty());
  }
  EXPECT_TRUE(outside.kob.WaitForExit());
}

}  // namespace

TEST(RouterE2E, NativeHostBehindUpnpRouterIsJoinedFromOutside) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  PlayFromOutside(router, "UPnP", true);
}

TEST(RouterE2E, NativeHostBehindNatPmpRouterIsJoinedFromOutside) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(false, true)) << router.Failure();
  PlayFromOutside(router, "NAT-PMP", false);
}

// A folder of the test's own, gone at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kob-e2e-stage-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// make install DESTDIR=... as a player stages it: kob in bin, its router
// helper in the libexec tree, found from kob's own place by that layout
// (the build tree's helper beside the build's kob is not where it looks
// first, so this is the installed one at work).
TEST(RouterE2E, AHostWhereKobIsInstalledRunsTheInstalledHelper) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  ScratchDir stage;
  ASSERT_FALSE(stage.Path().empty());
  const e2e::RunResult installed = e2e::RunCommand({"env", "DESTDIR=" + stage.Path(), KOB_CMAKE, "--install",
                                                    KOB_BUILD_DIR, "--prefix", "/usr/local", "--component", "kob"},
                                                   60000);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const std::string prefix = stage.Path() + "/usr/local";
  ASSERT_EQ(access((prefix + "/" KOB_ROUTER_HELPER_INSTALLED).c_str(), X_OK), 0) << KOB_ROUTER_HELPER_INSTALLED;
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  PlayFromOutside(router, "UPnP", true, prefix + "/bin/kob");
}

// kob copied alone, without its helper: one line says so, and the game is
// hosted as with --no-upnp, nothing asked of the router.
TEST(RouterE2E, WithoutItsHelperKobSaysSoInOneLineAndHostsAsWithNoUpnp) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  Player host(router.Host());
  const std::string alone = host.kob.Dir() + "/alone";
  std::filesystem::create_directory(alone);
  std::filesystem::copy_file(KOB_BINARY, alone + "/kob");
  host.kob.binary = alone + "/kob";
  ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  const std::string output = host.Output();
  const std::string line = "kob: the router helper is missing (" + alone + "/" KOB_ROUTER_HELPER_FROM_KOB +
                           "): no router is asked to open the port, as with --no-upnp";
  std::string rest = output;
  const size_t at = rest.find(line);
  ASSERT_NE(at, std::string::npos) << output;
  rest.erase(at, line.size());
  EXPECT_EQ(rest.find("router"), std::string::npos) << output;
  EXPECT_TRUE(router.Forwards().empty());
  EXPECT_TRUE(router.UpnpMappings().empty());
  EXPECT_EQ(router.MiniupnpdLog().find("AddPortMapping"), std::string::npos) << router.MiniupnpdLog();
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  EXPECT_TRUE(host.kob.WaitForExit());
}

TEST(RouterE2E, WithNoRouterToAskTheHostSaysSoAndItsGameStarts) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;  // masquerades, but runs no miniupnpd
  ASSERT_TRUE(router.Ready()) << router.Failure();
  Player host(router.Host());
  ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  const std::string output = host.Output();
  EXPECT_NE(output.find("No router answered (UPnP, NAT-PMP)"), std::string::npos) << output;
  EXPECT_NE(output.find("forward UDP 2342 on your router to 192.168.7.2."), std::string::npos) << output;
  EXPECT_EQ(PrintedPeer(output), "") << output;
  EXPECT_EQ(output.find(HomeRouter::OutsideAddress), std::string::npos) << output;
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  EXPECT_TRUE(host.kob.WaitForExit());
}

TEST(RouterE2E, NoUpnpAsksTheRouterNothing) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  Player host(router.Host());
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  const std::string output = host.Output();
  EXPECT_EQ(output.find("router"), std::string::npos) << output;
  EXPECT_TRUE(router.Forwards().empty());
  EXPECT_TRUE(router.UpnpMappings().empty());
  EXPECT_EQ(router.MiniupnpdLog().find("AddPortMapping"), std::string::npos) << router.MiniupnpdLog();
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  EXPECT_TRUE(host.kob.WaitForExit());
}

TEST(RouterE2E, TheForwardGoesWhenKobIsEndedOrInterruptedWhileHosting) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {  // SIGINT: Ctrl-C typed into the game's terminal
    SCOPED_TRACE(sig);
    Player host(router.Host());
    ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
    ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
    ASSERT_EQ(router.UpnpMappings().size(), 2u);  // the game's and the description's
    if (sig == SIGINT)
      host.kob.Keys({"C-c"});
    else
      host.kob.Signal(sig);
    ASSERT_TRUE(host.kob.WaitForExit(EngineStartMs));
    if (sig != SIGINT) {
      EXPECT_EQ(host.kob.ExitSignal(), sig);
    }
    EXPECT_TRUE(router.Forwards().empty());
    EXPECT_TRUE(router.UpnpMappings().empty());
  }
}

TEST(RouterE2E, AForwardLeftByAnEarlierRunIsTakenOver) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
  // As a kob killed outright leaves it.
  const e2e::RunResult added = router.RunIn(
      router.Host(), {"upnpc", "-e", "kob UDP 2342", "-a", HomeRouter::HostAddress, "2342", "2342", "UDP", "3600"},
      20000);
  ASSERT_EQ(router.UpnpMappings().size(), 1u) << added.out << added.err;
  Player host(router.Host());
  ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  EXPECT_EQ(PrintedPeer(host.Output()), HomeRouter::OutsideAddress) << host.Output();
  EXPECT_EQ(router.UpnpMappings().size(), 2u);  // the one left taken over, and the description's
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  ASSERT_TRUE(host.kob.WaitForExit());
  EXPECT_TRUE(router.UpnpMappings().empty());
}

TEST(RouterE2E, APortTakenByAnotherComputerGivesAnotherOutsidePort) {
  SKIP_WITHOUT_ROUTER();
  ASSERT_TRUE(EngineReady());
  HomeRouter router;
  ASSERT_TRUE(router.StartMiniupnpd(true, true, false)) << router.Failure();
  const e2e::RunResult added =
      router.RunIn(router.Host(), {"upnpc", "-e", "theirs", "-a", "192.168.7.9", "2342", "2342", "UDP", "3600"}, 20000);
  ASSERT_EQ(router.UpnpMappings().size(), 1u) << added.out << added.err;
  Player host(router.Host()), outside(router.Internet());
  ASSERT_TRUE(host.Launch({"--native", "-nosound"}));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  const std::string output = host.Output();
  const std::string peer = PrintedPeer(output);
  ASSERT_EQ(peer.rfind(std::string(HomeRouter::OutsideAddress) + ":", 0), 0u) << output;
  const std::string granted = peer.substr(peer.find(':') + 1);
  EXPECT_NE(granted, "2342");
  EXPECT_NE(output.find("The router (UPnP) forwards UDP " + granted + " to port 2342 here until the game ends."),
            std::string::npos)
      << output;
  EXPECT_EQ(router.UpnpMappings().size(), 3u);  // theirs stays, beside the game's and the description's

  ASSERT_TRUE(outside.Launch({"--native", "--no-upnp", "--peer", peer, "-nosound"}));
  ASSERT_TRUE(outside.kob.WaitForText("player 2 of 2 (2 nodes)", EngineStartMs));
  EXPECT_TRUE(outside.EndEngine(SIGTERM));
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  ASSERT_TRUE(host.kob.WaitForExit());
  const std::vector<std::string> left = router.UpnpMappings();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("192.168.7.9"), std::string::npos) << left[0];
}

// DOSBox's links behind the router: the IPX tunnel (UDP) and the null-modem
// serial link (TCP), each with its own port forwarded while DOSBox runs.
TEST(RouterE2E, DosBoxHostBehindTheRouterIsReachedFromOutside) {
  SKIP_WITHOUT_ROUTER();
  struct Link {
    const char* name;
    std::string settings;
    const char* program;   // the DOS driver KOBLAN.BAT starts
    const char* protocol;  // as the router lists it
    const char* joined;    // what the outside DOSBox logs once it is connected; "" for nothing
  } links[] = {
      {"IPX", IpxSettings(), "IPXSETUP", "UDP", "IPX: Connected to server."},
      {"serial cable", e2e::DefaultSettingsFile, "SERSETUP", "TCP", ""},
  };
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    HomeRouter router;
    ASSERT_TRUE(router.StartMiniupnpd(true, true)) << router.Failure();
    e2e::Kob host, outside;
    e2e::DosBoxProbe hostBox, outsideBox;
    e2e::Prepare(host, hostBox, "doom");
    e2e::Prepare(outside, outsideBox, "doom");
    host.prefix = NetNamespaces::In(router.Host());
    outside.prefix = NetNamespaces::In(router.Internet());
    host.WriteFile("doom/KOB.CFG", link.settings);
    outside.WriteFile("doom/KOB.CFG", link.settings);
    // The hosting stand-in stays until the test lets it go, so the server
    // outlives the other side's connection.
    const std::string program = std::string("doom/") + link.program + ".COM",
                      record = std::string(link.program) + ".ARG";
    host.WriteFile(program, e2e::StandIn(record, "GO"));
    outside.WriteFile(program, e2e::StandIn(record));
    auto start = [](e2e::Kob& kob, const std::string& options) {
      kob.StartInShell("cd doom && \"$KOB\" --dosbox " + options + "; echo \"kob ended with $?\"; read end");
      return kob.WaitForText("Enables you to play across a Serial Cable");
    };

    ASSERT_TRUE(start(host, ""));
    host.Keys({"F2"});
    ASSERT_TRUE(e2e::WaitUntil([&] { return host.Exists("doom/" + record); }, "the hosting driver"))
        << host.ReadFile("doom/KOBBOX.LOG") << host.History();
    const std::string printed = host.History();
    const std::string peer = PrintedPeer(printed, "--dosbox");
    ASSERT_EQ(peer, HomeRouter::OutsideAddress) << printed;
    EXPECT_NE(printed.find(std::string("The router (UPnP) forwards ") + link.protocol +
                           " 19900 to this computer until the game ends."),
              std::string::npos)
        << printed;
    const std::vector<std::string> mappings = router.UpnpMappings();
    ASSERT_EQ(mappings.size(), 2u);
    EXPECT_TRUE(AnyHas(mappings, std::string(link.protocol) + " 19900->192.168.7.2:19900"));
    EXPECT_TRUE(AnyHas(mappings, "TCP 19901->192.168.7.2:19901"));

    ASSERT_TRUE(start(outside, "--no-upnp --peer " + peer));
    outside.Keys({"F2"});
    ASSERT_TRUE(outside.WaitForText("kob ended with", e2e::DosBoxMs)) << outside.ReadFile("doom/KOBBOX.LOG");
    const std::string outsideLog = outside.ReadFile("doom/KOBBOX.LOG");
    EXPECT_TRUE(outside.Capture().Contains("kob ended with 0")) << outside.History() << outsideLog;
    if (*link.joined) {
      EXPECT_NE(outsideLog.find(link.joined), std::string::npos) << outsideLog;
    }
    EXPECT_EQ(outside.ReadFile("doom/" + record), " @KOB.TMP");

    host.WriteFile("doom/GO", "");
    ASSERT_TRUE(host.WaitForText("kob ended with", e2e::DosBoxMs)) << host.ReadFile("doom/KOBBOX.LOG");
    EXPECT_TRUE(host.Capture().Contains("kob ended with 0")) << host.History() << host.ReadFile("doom/KOBBOX.LOG");
    EXPECT_TRUE(router.UpnpMappings().empty());
  }
}
