// SPDX-License-Identifier: GPL-2.0-or-later
// A player of the simulated LAN: kob in a network namespace of its own, in
// its own directory (also its HOME), with the real engines and DOSBox
// headless behind small stand-ins first on PATH.
//
// The stand-ins note the pid of the program they become (exec keeps it) and
// send its output, a line at a time (stdbuf), to a log in the player's
// directory, so the terminal shows kob's own lines and each test ends what
// it started by its own pid. The engine's own queries and searches pass
// straight through. A player may have a computer name of its own (a UTS
// namespace of its own, so gethostname tells it).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dosbox_probe.h"
#include "harness.h"
#include "netns.h"
#include "panel_screen.h"

#define SKIP_WITHOUT_NAMESPACES()                              \
  do {                                                         \
    std::string why;                                           \
    if (!e2e::NetNamespaces::Usable(why)) GTEST_SKIP() << why; \
  } while (0)

// The home routers masquerade with nftables.
#define SKIP_WITHOUT_NFT()                                                                            \
  do {                                                                                                \
    SKIP_WITHOUT_NAMESPACES();                                                                        \
    if (access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nft is not installed (Debian nftables)"; \
  } while (0)

namespace e2e::lan {

constexpr int GameMs = 60000;  // bound of every wait on a game or DOSBox
inline const char* const Freedoom2 = "/usr/share/games/doom/freedoom2.wad";

inline std::string Installed(const char* program) {
  for (const char* dir : {"/usr/games", "/usr/local/bin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/" + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Whether the process runs (and is no zombie).
inline bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  return !line.empty() && line.find(") Z") == std::string::npos;
}

// The settings of a first start with some values changed.
inline std::string Settings(const std::vector<std::pair<std::string, std::string>>& changes) {
  return e2e::SettingsWith(e2e::DefaultSettingsFile, changes);
}

inline ::testing::AssertionResult WaitUntil(const std::function<bool()>& ready, const std::string& what,
                                            int timeoutMs = GameMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return ::testing::AssertionFailure() << "timed out: " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionSuccess();
}

// What the host's kob on machine `to` describes on TCP port `port`, asked
// from machine `from` by a plain DESCRIBE, as an older kob asks it.
inline e2e::RunResult AskedDescription(e2e::SimulatedLan& lan, int from, int to, int port) {
  return lan.Run(from, {"/bin/bash", "-c",
                        "exec 3<>/dev/tcp/" + e2e::SimulatedLan::Address(to) + "/" + std::to_string(port) +
                            " && echo DESCRIBE >&3 && timeout 5 cat <&3"});
}

// The seconds a waiting line shows, -1 when none is on the screen.
inline int SecondsWaited(const e2e::Screen& screen) {
  static const std::regex count(R"(Waiting for .* \.\.\. ([0-9]+) s \(Ctrl-C to stop\))");
  for (int y = 1; y <= screen.height; ++y) {
    std::smatch m;
    const std::string row = screen.Row(y);
    if (std::regex_search(row, m, count)) return std::stoi(m[1]);
  }
  return -1;
}

class Player {
 public:
  // name: the computer's name the player's kob sees; "" for the machine's own.
  Player(const e2e::SimulatedLan& lan, int machine, const std::string& settings, const std::string& name = "")
      : Player(lan.In(machine), settings, name) {}
  // prefix: what runs kob in its namespace (NetNamespaces::In).
  Player(const std::vector<std::string>& prefix, const std::string& settings, const std::string& name = "") {
    kob.prefix = prefix;
    if (!name.empty())
      kob.prefix.insert(kob.prefix.end(),
                        {"unshare", "--uts", "/bin/sh", "-c", "hostname \"$0\" && exec \"$@\"", name});
    kob.WriteFile("KOB.CFG", settings);
    std::filesystem::create_directory(kob.Dir() + "/bin");
    for (const char* engine : {"chocolate-doom", "crispy-doom"}) {
      if (Installed(engine).empty()) continue;
      Script(engine, "case \" $* \" in *\" -query \"*|*\" -localsearch \"*) exec " + Installed(engine) +
                         " \"$@\";; esac\n"
                         "echo $$ > engine.pid\necho " +
                         engine +
                         " > engine.name\nprintf '%s\\n' \"$@\" > engine.args\n"
                         "exec /usr/bin/stdbuf -oL -eL " +
                         Installed(engine) + " \"$@\" > engine.log 2>&1\n");
    }
    Script("dosbox",
           "echo $$ > dosbox.pid\nexec /usr/bin/stdbuf -oL -eL " + Installed("dosbox") + " \"$@\" > dosbox.log 2>&1\n");
    std::filesystem::create_directories(kob.Dir() + "/.dosbox");
    kob.WriteFile(".dosbox/dosbox-0.74-3.conf", "[mixer]\nnosound=true\n");
    kob.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
  }
  ~Player() {
    End("engine.pid", "chocolate-doom");
    End("engine.pid", "crispy-doom");
    End("dosbox.pid", "dosbox");
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts kob; once the panel is there, presses the keys.
  ::testing::AssertionResult Launch(const std::vector<std::string>& args, std::initializer_list<std::string> keys) {
    kob.Start(args);
    if (auto shown = kob.WaitForText("Enables you to play across"); !shown) return shown;
    kob.Keys(keys);
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult WaitForEngine(const std::string& text) const {
    return WaitUntil([&] { return EngineLog().find(text) != std::string::npos; }, "the engine's \"" + text + "\"")
           << "\n"
           << EngineLog() << kob.Capture().Dump();
  }
  ::testing::AssertionResult WaitForWaiting(int seconds) const {
    return kob.WaitFor([&](const e2e::Screen& s) { return SecondsWaited(s) >= seconds; },
                       "waiting " + std::to_string(seconds) + " s", GameMs);
  }
  std::string EngineLog() const { return ReadAll(kob.Dir() + "/engine.log"); }
  std::string EngineArgs() const { return ReadAll(kob.Dir() + "/engine.args"); }
  std::string DosBoxLog() const { return ReadAll(kob.Dir() + "/dosbox.log"); }
  bool Started(const char* pidFile) const { return Pid(pidFile) > 0; }

  // Ends the program a stand-in became, by its pid, when it still runs.
  void End(const char* pidFile, const char* name) {
    const pid_t pid = Pid(pidFile);
    if (pid <= 0) return;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string running;
    std::getline(comm, running);
    if (running == name) kill(pid, SIGKILL);
  }

  e2e::Kob kob;

 private:
  void Script(const std::string& name, const std::string& body) const {
    const std::string path = kob.Dir() + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }
  pid_t Pid(const char* pidFile) const {
    std::ifstream in(kob.Dir() + "/" + pidFile);
    pid_t pid = 0;
    in >> pid;
    return in ? pid : 0;
  }
};

// Three players of TwoHomesAndAServer({2, 1}): alpha and beta behind router
// A, gamma behind router B.
inline std::vector<std::unique_ptr<Player>> PlayersBehindTwoRouters(const e2e::TwoHomesAndAServer& net,
                                                                    const std::string& settings) {
  std::vector<std::unique_ptr<Player>> players;
  for (auto [router, i, name] : {std::tuple{0, 1, "alpha"}, {0, 2, "beta"}, {1, 1, "gamma"}})
    players.push_back(std::make_unique<Player>(e2e::NetNamespaces::In(net.Home(router, i)), settings, name));
  return players;
}

// --join's picker on the player's screen, once it is drawn whole.
inline ::testing::AssertionResult WaitForPicker(const Player& player) {
  if (auto shown = player.kob.WaitForText("Select the game to join. ESC to finish", GameMs); !shown) return shown;
  return player.kob.WaitForText("Toggle option with SPACE");
}

// Takes the only game --join found: the picker shows it switched on, and
// Esc takes it.
inline ::testing::AssertionResult TakeTheOnlyGame(Player& player) {
  if (auto shown = WaitForPicker(player); !shown) return shown;
  if (auto on = player.kob.WaitForText("(*) "); !on) return on;
  player.kob.Keys({"Escape"});
  return ::testing::AssertionSuccess();
}

// Whether kob's terminal showed the line (wrapped lines joined).
inline ::testing::AssertionResult Showed(const e2e::Kob& kob, const std::string& text) {
  const std::string history = kob.History();
  if (history.find(text) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << text << "\" in\n" << history;
}

// The DOS side of a DOSBox game of a host and a joiner: the game in both
// directories and a stand-in for the driver KOBLAN.BAT starts, which notes
// its command tail in DRIVER.ARG; the host's stays until the file GO
// exists, so its side of the link outlives the joiner's. The record's name.
inline std::string DosDrivers(Player& host, Player& joiner, const std::string& driver) {
  const std::string program = driver + ".COM", record = driver + ".ARG";
  for (Player* p : {&host, &joiner}) {
    p->kob.WriteFile("DOOM2.WAD", "IWAD");
    p->kob.WriteFile("DOOM2.EXE", "MZ");
  }
  host.kob.WriteFile(program, e2e::StandIn(record, "GO"));
  joiner.kob.WriteFile(program, e2e::StandIn(record));
  return record;
}

// ---- For the benchmarks (figures, never assertions)

using BenchClock = std::chrono::steady_clock;

// How many runs a benchmark makes: KOB_BENCH_RUNS, 5 without it.
inline int BenchRuns() {
  const char* given = getenv("KOB_BENCH_RUNS");
  return given && atoi(given) > 0 ? atoi(given) : 5;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Starts the player's kob with args and presses F2 once the panel is
// there: the time of the key.
inline BenchClock::time_point StartAndPressF2(Player& player, const std::vector<std::string>& args) {
  player.kob.Start(args);
  EXPECT_TRUE(player.kob.WaitForText("Enables you to play across"));
  const BenchClock::time_point f2 = BenchClock::now();
  player.kob.Keys({"F2"});
  return f2;
}

inline ::testing::AssertionResult EngineReady() {
  if (Installed("chocolate-doom").empty()) return ::testing::AssertionFailure() << "chocolate-doom is not installed";
  if (access(Freedoom2, R_OK) != 0) return ::testing::AssertionFailure() << Freedoom2 << " is not installed";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e::lan
