// SPDX-License-Identifier: GPL-2.0-or-later
// A hosting kob behind a router that misbehaves: the tests' own fake router
// (tests/e2e/fake_router.py) in the router's namespace trickles, holds back,
// floods, cuts short or mismatches its answers, holding what it holds back
// for 60 s. Each case checks that kob says the right words, removes every
// mapping the router granted and ends well before that hold would, and
// prints the seconds it took and kob's memory as figures (never checked).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "netns.h"
#include "panel_screen.h"

using e2e::HomeRouter;
using e2e::NetNamespaces;
using Clock = std::chrono::steady_clock;

namespace {

#define SKIP_WITHOUT_NAMESPACES()                         \
  do {                                                    \
    std::string why;                                      \
    if (!NetNamespaces::Usable(why)) GTEST_SKIP() << why; \
  } while (0)

// Well before the fake router's hold of 60 s: the bound of a kob that the
// router holds up.
constexpr int WellBeforeTheHoldMs = 20000;

const std::string Advice = "for players outside this network, forward UDP 2342 on your router to 192.168.7.2.";
const std::string TooSlow = "The router did not answer in time: " + Advice;
const std::string NoRouter = "No router answered (UPnP, NAT-PMP): " + Advice;
const std::string NotPublic = "The router's own outside address is not public (a provider's NAT)";
const std::string Nonsense = "The router (NAT-PMP) gave an answer that makes no sense: " + Advice;
const std::string NatPmpForwards = "The router (NAT-PMP) forwards UDP 2342 to this computer until the game ends.";
const std::string UpnpForwards = "The router (UPnP) forwards UDP 2342 to this computer until the game ends.";

// The text with every `from` in it replaced.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A bounded poll; with no time at all, one look.
::testing::AssertionResult WaitUntil(const std::function<bool()>& ready, const std::string& what, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ready()) {
    if (Clock::now() >= deadline) return ::testing::AssertionFailure() << "timed out waiting for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return ::testing::AssertionSuccess();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A file of /proc, which may go while it is read: "" then.
std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// The "VmHWM:   1234 kB" of a /proc status text, in kB; 0 when missing.
long PeakKilobytes(const std::string& status) {
  const size_t at = status.find("VmHWM:");
  if (at == std::string::npos) return 0;
  return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// The peak memory of kob's router helpers, looked at every few milliseconds
// while the test runs: the helpers whose parent runs in `dir`.
class HelperMemory {
 public:
  explicit HelperMemory(const std::string& dir)
      : dir_(dir), thread_([this] {
          while (!done_) {
            Look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~HelperMemory() {
    done_ = true;
    thread_.join();
  }
  long PeakKilobytes() const { return peak_; }

 private:
  void Look() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = ReadProcFile("/proc/" + pid + "/cmdline");
      if (cmdline != std::string("kob") + '\0' + "--router-helper" + '\0') continue;
      const std::string status = ReadProcFile("/proc/" + pid + "/status");
      const size_t ppid = status.find("PPid:");
      if (ppid == std::string::npos) continue;
      const std::string parent = std::to_string(std::strtol(status.c_str() + ppid + 5, nullptr, 10));
      if (std::filesystem::read_symlink("/proc/" + parent + "/cwd", ignored).string() != dir_) continue;
      const long kb = ::PeakKilobytes(status);
      if (kb > peak_) peak_ = kb;
    }
  }

  std::string dir_;
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// One hosting kob --native or --dosbox of an IPX game in the host's
// namespace, with a stand-in for the engine or DOSBox that says "game
// running", plays until the file GO is there, and notes kob's peak memory
// as it ends.
class Host {
 public:
  Host(const HomeRouter& router, const std::string& runner) : runner_(runner) {
    kob.prefix = NetNamespaces::In(router.Host());
    kob.WriteFile("KOB.CFG", Replaced(Replaced(e2e::DefaultSettingsFile, "SERIAL = 1\r\n", "SERIAL = 0\r\n"),
                                      "IPX = 0\r\n", "IPX = 1\r\n"));
    kob.WriteFile("DOOM2.WAD", std::string("IWAD") + std::string(8, '\0'));
    kob.WriteFile("DOOM2.EXE", "");
    kob.WriteFile("IPXSETUP.COM", "");
    std::filesystem::create_directory(kob.Dir() + "/bin");
    const std::string program = kob.Dir() + (runner == "--dosbox" ? "/bin/dosbox" : "/bin/chocolate-doom");
    std::ofstream(program) << "#!/bin/sh\necho 'game running'\n"
                              "while [ ! -e GO ]; do sleep 0.05; done\n"
                              "cat /proc/$PPID/status > kob.status\n";
    chmod(program.c_str(), 0755);
    kob.env = {"PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
  }

  // The port the runner hosts on.
  std::string Port() const { return runner_ == "--dosbox" ? "19900" : "2342"; }

  // Starts kob, presses F2 on the panel; the time from then to the game.
  ::testing::AssertionResult StartHosting() {
    kob.Start({runner_});
    if (auto shown = kob.WaitForText(e2e::SerialHelp); !shown) return shown;
    kob.Keys({"F2"});
    started_ = Clock::now();
    return ::testing::AssertionSuccess();
  }
  // The game's line: on the screen from DOSBox, in KOBGAME.LOG from a
  // hosting engine.
  bool GameRunning(const e2e::Screen& screen) const {
    return screen.Contains("game running") || kob.ReadFile("KOBGAME.LOG").find("game running") != std::string::npos;
  }
  ::testing::AssertionResult WaitForTheGame() {
    auto running = kob.WaitFor([this](const e2e::Screen& screen) { return GameRunning(screen); }, "game running",
                               WellBeforeTheHoldMs);
    toGame_ = Clock::now() - started_;
    return running;
  }
  // Ends the game, and waits for kob to end.
  ::testing::AssertionResult EndTheGame() {
    kob.WriteFile("GO", "");
    const Clock::time_point ended = Clock::now();
    auto exited = kob.WaitForExit(WellBeforeTheHoldMs);
    afterGame_ = Clock::now() - ended;
    return exited;
  }

  std::string Output() const { return kob.History(); }
  double SecondsToTheGame() const { return Seconds(toGame_); }
  double SecondsAfterTheGame() const { return Seconds(afterGame_); }
  long KobPeakKilobytes() const { return PeakKilobytes(kob.ReadFile("kob.status")); }

  e2e::Kob kob;

 private:
  std::string runner_;
  Clock::time_point started_;
  Clock::duration toGame_{}, afterGame_{};
};

// The peer in the command the host's block gives players outside; "" for none.
std::string PrintedPeer(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(from the internet)") == std::string::npos) continue;
    const size_t at = line.find("--peer ");
    return at == std::string::npos ? "" : line.substr(at + 7, line.find(' ', at + 7) - at - 7);
  }
  return "";
}

// One line of figures, as bench/router.py reads them.
void Figure(const std::string& what, const std::string& value) {
  printf("[ FIGURE   ] %s: %s\n", what.c_str(), value.c_str());
  fflush(stdout);
}

std::string Fixed(double value, int decimals = 2) {
  char text[32];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// No mapping left, or (butTheDescriptions) none but the one of kob's
// description of the game, TCP on the port after the game's.
::testing::AssertionResult NoMappingLeft(const HomeRouter& router, int timeoutMs = 0, int butTheDescriptions = 0) {
  const std::string description = "TCP " + std::to_string(butTheDescriptions) + " ";
  auto none = [&] {
    for (const std::string& line : router.FakeMappings())
      if (!butTheDescriptions || line.rfind(description, 0) != 0) return false;
    return true;
  };
  if (WaitUntil(none, "no mapping left", timeoutMs)) return ::testing::AssertionSuccess();
  std::string left;
  for (const std::string& line : router.FakeMappings()) left += "\n  " + line;
  return ::testing::AssertionFailure() << "the router still holds:" << left << "\nasked:\n" << router.FakeEvents();
}

// The fake router's options for NAT-PMP that answers so, and no UPnP.
std::vector<std::string> NatPmpOnly(const char* behaviour) { return {"--upnp", "off", "--natpmp", behaviour}; }

struct Case {
  const char* name;
  std::vector<std::string> router;  // the fake router's options
  std::string said;                 // the block's line about the router
  bool mappedWhilePlaying;          // the mapping stands while the game runs
  // The router holds back the answer to each removal: the game's port goes
  // first, and the description's, which the bound leaves no time for, runs
  // out with its lease.
  bool removalsHeldBack = false;
};

// kob hosts against the fake router: the words, the mapping while it plays
// (or gone before the game ends, when it was of no use), none left after,
// and an end well before the router's hold; the figures printed.
void HostAgainst(const Case& c, const std::string& runner = "--native") {
  SCOPED_TRACE(c.name);
  HomeRouter router;
  ASSERT_TRUE(router.StartFakeRouter(c.router)) << router.Failure();
  Host host(router, runner);
  HelperMemory helpers(host.kob.Dir());
  ASSERT_TRUE(host.StartHosting());
  ASSERT_TRUE(host.WaitForTheGame()) << router.FakeEvents();
  const std::string output = host.Output();
  const std::string said = Replaced(c.said, "2342", host.Port());
  EXPECT_NE(output.find(said), std::string::npos) << output << "\nasked:\n" << router.FakeEvents();
  if (c.mappedWhilePlaying) {
    // The game's port and the next, for kob's description of the game.
    EXPECT_EQ(router.FakeMappings().size(), 2u) << router.FakeEvents();
    EXPECT_EQ(PrintedPeer(output), HomeRouter::OutsideAddress) << output;
  } else {
    // Nothing told that the router did not say; a mapping of no use goes at once.
    EXPECT_EQ(PrintedPeer(output), "") << output;
    EXPECT_TRUE(NoMappingLeft(router, 10000));
  }
  ASSERT_TRUE(host.EndTheGame()) << router.FakeEvents();
  EXPECT_EQ(host.kob.ExitStatus(), 0);
  EXPECT_TRUE(NoMappingLeft(router, 0, c.removalsHeldBack ? std::stoi(host.Port()) + 1 : 0));
  Figure(runner + ", " + c.name, "the game after " + Fixed(host.SecondsToTheGame()) + " s; kob ended " +
                                     Fixed(host.SecondsAfterTheGame()) + " s after it; kob's peak " +
                                     std::to_string(host.KobPeakKilobytes()) + " kB, its helpers' " +
                                     std::to_string(helpers.PeakKilobytes()) + " kB");
}

}  // namespace

TEST(FakeRouterE2E, AUpnpRouterThatStallsHoldsNothingUp) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      {"description one byte every 2 s", {"--desc", "trickle"}, TooSlow, false},
      {"description never sent", {"--desc", "never"}, TooSlow, false},
      {"3,000 SSDP replies, no description", {"--desc", "flood"}, TooSlow, false},
      {"3 GB description without a length", {"--desc", "huge"}, NoRouter, false},
  };
  for (const Case& c : cases) {
#ifdef KOB_SANITIZED
    // The helper's memory limit, which ends this case, is off under AddressSanitizer.
    if (std::string(c.name).rfind("3 GB", 0) == 0) continue;
#endif
    HostAgainst(c);
  }
}

TEST(FakeRouterE2E, SoapAnswersHeldBackOrLateAreBoundedAndTheMappingGoes) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      // Granted, never answered: checked as kob's own and removed at once.
      {"AddPortMapping never answered", {"--hold", "AddPortMapping"}, TooSlow, false},
      // Removed when the game ends, however late the router says so.
      {"DeletePortMapping 3 s late", {"--slow", "DeletePortMapping"}, UpnpForwards, true, true},
      {"DeletePortMapping never answered", {"--hold", "DeletePortMapping"}, UpnpForwards, true, true},
  };
  for (const Case& c : cases) HostAgainst(c);
}

TEST(FakeRouterE2E, NatPmpAnswersLateTwiceOrCutShortAreMatchedToTheirRequests) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      {"NAT-PMP as it should be", NatPmpOnly("normal"), NatPmpForwards, true},
      {"NAT-PMP mapping answers 300 ms late (so twice)", NatPmpOnly("late"), NatPmpForwards, true},
      {"NAT-PMP answers each twice", NatPmpOnly("duplicate"), NatPmpForwards, true},
      {"NAT-PMP mapping answer of 11 bytes", NatPmpOnly("short11"), TooSlow, false},
      {"NAT-PMP mapping answer of 12 bytes", NatPmpOnly("short12"), TooSlow, false},
  };
  for (const Case& c : cases) HostAgainst(c);
}

TEST(FakeRouterE2E, NatPmpAnswersOfAnotherKindAreNoMapping) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      {"NAT-PMP address answer to a mapping request", NatPmpOnly("address"), TooSlow, false},
      {"NAT-PMP TCP answer to a UDP request", NatPmpOnly("tcp"), TooSlow, false},
      {"NAT-PMP lifetime of 0", NatPmpOnly("lifetime0"), Nonsense, false},
      {"NAT-PMP mapping never answered", NatPmpOnly("never"), TooSlow, false},
  };
  for (const Case& c : cases) HostAgainst(c);
}

TEST(FakeRouterE2E, AnOutsideAddressThatIsNotPublicIsToldAsSuch) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      {"UPnP outside 10.99.0.1", {"--outside", "10.99.0.1"}, NotPublic, false},
      {"UPnP outside 100.64.1.1", {"--outside", "100.64.1.1"}, NotPublic, false},
      {"UPnP outside 0.0.0.0", {"--outside", "0.0.0.0"}, NotPublic, false},
      {"NAT-PMP outside 100.64.1.1",
       {"--upnp", "off", "--natpmp", "normal", "--outside", "100.64.1.1"},
       NotPublic,
       false},
  };
  for (const Case& c : cases) HostAgainst(c);
}

namespace {

struct SignalCase {
  const char* name;
  int sig;
  std::vector<std::string> router;
  const char* asked;  // what the router notes when the request has come (port 2342)
};

// Ctrl-C, SIGTERM or SIGHUP while the router holds back the answer to the
// mapping it granted: kob ends by that signal within its bound, the mapping
// gone first, and no game starts.
void SignalDuringTheRequest(const SignalCase& c, const std::string& runner = "--native") {
  SCOPED_TRACE(c.name);
  HomeRouter router;
  ASSERT_TRUE(router.StartFakeRouter(c.router)) << router.Failure();
  Host host(router, runner);
  ASSERT_TRUE(host.StartHosting());
  const std::string asked = Replaced(c.asked, "2342", host.Port());
  ASSERT_TRUE(WaitUntil([&] { return router.FakeEvents().find(asked) != std::string::npos; }, "the mapping request",
                        WellBeforeTheHoldMs))
      << router.FakeEvents();
  ASSERT_EQ(router.FakeMappings().size(), 1u);
  const Clock::time_point sent = Clock::now();
  if (c.sig == SIGINT)
    host.kob.Keys({"C-c"});
  else
    host.kob.Signal(c.sig);
  ASSERT_TRUE(host.kob.WaitForExit(WellBeforeTheHoldMs)) << router.FakeEvents();
  const double seconds = Seconds(Clock::now() - sent);
  EXPECT_EQ(host.kob.ExitSignal(), c.sig);
  EXPECT_TRUE(NoMappingLeft(router));
  EXPECT_FALSE(host.kob.Exists("kob.status")) << "the game started";
  EXPECT_EQ(host.Output().find("game running"), std::string::npos) << host.Output();
  EXPECT_EQ(host.kob.ReadFile("KOBGAME.LOG"), "");
  Figure(runner + ", " + c.name + " during the request", "kob ended " + Fixed(seconds) + " s after the signal");
}

const SignalCase UpnpHeldBack = {"SIGTERM, UPnP", SIGTERM, {"--hold", "AddPortMapping"}, "add UDP 2342"};

}  // namespace

TEST(FakeRouterE2E, ASignalDuringTheRequestEndsKobAndTheMappingGoesFirst) {
  SKIP_WITHOUT_NAMESPACES();
  const SignalCase cases[] = {
      UpnpHeldBack,
      {"SIGHUP, UPnP", SIGHUP, {"--hold", "AddPortMapping"}, "add UDP 2342"},
      {"Ctrl-C, UPnP", SIGINT, {"--hold", "AddPortMapping"}, "add UDP 2342"},
      {"SIGTERM, NAT-PMP", SIGTERM, NatPmpOnly("never"), "natpmp map UDP 2342"},
  };
  for (const SignalCase& c : cases) SignalDuringTheRequest(c);
}

// The same session serves DOSBox's links: its port, UDP 19900 for IPX.
TEST(FakeRouterE2E, TheDosBoxRunnerKeepsToTheSameBounds) {
  SKIP_WITHOUT_NAMESPACES();
  const Case cases[] = {
      {"description one byte every 2 s", {"--desc", "trickle"}, TooSlow, false},
      {"AddPortMapping never answered", {"--hold", "AddPortMapping"}, TooSlow, false},
      {"DeletePortMapping never answered", {"--hold", "DeletePortMapping"}, UpnpForwards, true, true},
      {"NAT-PMP mapping answer of 12 bytes", NatPmpOnly("short12"), TooSlow, false},
  };
  for (const Case& c : cases) HostAgainst(c, "--dosbox");
  SignalDuringTheRequest(UpnpHeldBack, "--dosbox");
  SignalDuringTheRequest({"Ctrl-C, UPnP", SIGINT, {"--hold", "AddPortMapping"}, "add UDP 2342"}, "--dosbox");
}

// kob's router helper by itself, as kob starts it, with a job of two ports:
// it asks for both and says each step, a renewal asks again for what it is
// given as mapped, and a removal job takes both back, the one whose answer
// was never seen once it is found to be kob's own.
TEST(FakeRouterE2E, TheHelperAsksForEveryPortOfItsJobAndTakesThemBack) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string granted =
      "outside 81.2.69.1\nasking 0 2342\nport 0 mapped 2342 3600\nasking 1 19900\nport 1 mapped 19900 3600\nend\n";
  struct Case {
    const char* what;
    std::vector<std::string> router;
    std::string reported;  // to the ask job
    std::string contact;   // the router line of the other jobs
  } cases[] = {
      {"UPnP",
       {},
       "heard\nrouter upnp http://192.168.7.1:5000/ctl urn:schemas-upnp-org:service:WANIPConnection:1 "
       "192.168.7.2\n" +
           granted,
       "router upnp http://192.168.7.1:5000/ctl urn:schemas-upnp-org:service:WANIPConnection:1 192.168.7.2\n"},
      {"NAT-PMP", {"--upnp", "off", "--natpmp", "normal"}, "router natpmp 192.168.7.2\n" + granted, "router natpmp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HomeRouter router;
    ASSERT_TRUE(router.StartFakeRouter(c.router)) << router.Failure();
    auto helper = [&](const std::string& job) {
      return router.RunIn(router.Host(),
                          {"/bin/sh", "-c", "printf '%s' \"$0\" | \"$1\" --router-helper", job, KOB_ROUTER_HELPER});
    };
    const e2e::RunResult asked = helper("job ask 1800\nport 0 UDP 2342 0 new\nport 1 TCP 19900 0 new\nend\n");
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, c.reported) << router.FakeEvents();
    EXPECT_EQ(router.FakeMappings().size(), 2u);
    // A renewal asks again for what is mapped, and only that.
    const e2e::RunResult renewed =
        helper("job renew 1800\n" + c.contact + "port 0 UDP 2342 2342 mapped\nport 1 TCP 19900 19900 new\nend\n");
    EXPECT_EQ(renewed.status, 0);
    EXPECT_EQ(renewed.out, "renewed 0 3600\nend\n") << router.FakeEvents();
    const e2e::RunResult removed =
        helper("job remove 1800\n" + c.contact + "port 0 UDP 2342 2342 mapped\nport 1 TCP 19900 19900 asked\nend\n");
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "removed 0\nremoved 1\nend\n") << router.FakeEvents();
    EXPECT_TRUE(NoMappingLeft(router));
    // A job that does not keep to the format is not done.
    const e2e::RunResult bad = helper("job ask 1800\nport 0 UDP 2342 0 new\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
  }
}
