// SPDX-License-Identifier: GPL-2.0-or-later
// kob --dosbox end to end: the panel under tmux, then the real DOSBox,
// headless (SDL's dummy drivers, no sound), on tiny stand-in DOS programs
// that the test writes itself. Each stand-in writes the command tail it got
// to NAME.ARG. Every DOSBox is started through a `dosbox` on PATH that notes
// its pid, so a hung one is killed by its own pid; kob keeps its output in
// KOBBOX.LOG.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "dosbox_probe.h"
#include "harness.h"
#include "panel_screen.h"

using e2e::DosBoxMs;
using e2e::DosBoxProbe;
using e2e::FreeUdpPort;
using e2e::Kob;
using e2e::Prepare;
using e2e::Screen;
using e2e::SerialHelp;
using e2e::StandIn;
using e2e::WaitUntil;

namespace {

void StartKob(Kob& kob, const std::string& gameDir, const std::string& options) {
  kob.StartInShell("cd '" + gameDir + "' && \"$KOB\" " + options + "; echo \"kob ended with $?\"; read end");
}

::testing::AssertionResult SwitchOnIpx(Kob& kob) {
  if (auto r = kob.WaitForRow(22, SerialHelp); !r) return r;
  kob.Keys({"Down", "Down"});
  if (auto r = kob.WaitForRow(22, "Enables you to play across an IPX Network"); !r) return r;
  kob.Keys({"Space"});
  return kob.WaitFor([](const Screen& s) { return s.Text(7, 8, 3) == "(*)"; }, "IPX Network on");
}

std::string Trimmed(const std::string& row) { return row.substr(0, row.find_last_not_of(' ') + 1); }

}  // namespace

TEST(DosBoxE2E, F1RunsDoom2InDosBoxOnADirectoryWithABlank) {
  Kob kob;
  DosBoxProbe probe;
  Prepare(kob, probe, "my games");
  kob.WriteFile("my games/DOOM2.COM", StandIn("DOOM2.ARG"));
  StartKob(kob, "my games", "--dosbox");
  ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs)) << kob.ReadFile("my games/KOBBOX.LOG");

  const Screen screen = kob.Capture();
  EXPECT_EQ(Trimmed(screen.Row(1)), "KOBLAN.BAT starts DOOM2, with the parameters in KOB.TMP.") << screen.Dump();
  EXPECT_EQ(Trimmed(screen.Row(2)), "The game gets: -warp 1");
  EXPECT_EQ(Trimmed(screen.Row(3)), "Starting DOSBox on it, with this directory as drive C: (KOBBOX.CONF).");
  // DOSBox's own output follows, on the terminal and in KOBBOX.LOG.
  EXPECT_TRUE(screen.Contains("kob ended with 0")) << screen.Dump();
  EXPECT_NE(kob.ReadFile("my games/KOBBOX.LOG").find("DOSBox version 0.74"), std::string::npos)
      << kob.ReadFile("my games/KOBBOX.LOG");
  EXPECT_EQ(kob.ReadFile("my games/DOOM2.ARG"), " @KOB.TMP") << kob.ReadFile("my games/KOBBOX.LOG");
  EXPECT_TRUE(probe.Started());
  EXPECT_FALSE(probe.Running());  // DOSBox closed by itself, before kob ended
}

// What is missing is named, and for a player without the DOS game the way
// to play all the same; for the IWAD, where the game's data comes from.
TEST(DosBoxE2E, ALaunchDosCannotRunSaysWhatIsMissingAndStartsNothing) {
  struct Case {
    const char* name;
    const char* put;     // a file put in beside the IWAD
    const char* remove;  // a file taken away
    const char* told;    // on stderr, the lines joined
  } cases[] = {
      {"the game's program", nullptr, nullptr,
       "kob: KOBLAN.BAT starts DOOM2, but there is no DOOM2.COM, DOOM2.EXE or DOOM2.BAT in this directory; without "
       "the DOS game, kob --native plays it in a native engine\nkob ended with 1"},
      {"the IWAD", "DOOM2.COM", "DOOM2.WAD",
       "kob: no IWAD DOOM2.WAD in this directory: DOOM2 needs its IWAD; without the DOS game, kob --native plays it "
       "in a native engine\n"
       "DOOM 2's data comes from your own copy of the game (DOOM2.WAD), from Debian's game-data-packager, which "
       "packages the commercial IWADs, or from Freedoom for kob --native (Debian package freedoom).\n"
       "kob ended with 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kob kob;
    DosBoxProbe probe;
    Prepare(kob, probe, "doom");  // the IWAD is there, DOOM2's program is not
    if (c.put) kob.WriteFile(std::string("doom/") + c.put, "");
    if (c.remove) std::filesystem::remove(kob.Dir() + "/doom/" + c.remove);
    StartKob(kob, "doom", "--dosbox");
    ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
    kob.Keys({"F1"});
    ASSERT_TRUE(kob.WaitForText("kob ended with"));
    EXPECT_NE(kob.History().find(c.told), std::string::npos) << kob.History();
    EXPECT_FALSE(kob.Capture().Contains("Starting DOSBox")) << kob.Capture().Dump();
    EXPECT_FALSE(probe.Started());
  }
}

namespace {

// A `dosbox` first on PATH that is a perl script, whose output perl holds
// back in a pipe until it ends, as DOSBox's C library does; with the
// program and the IWAD --dosbox looks for in the directory `gameDir`.
void FakeDosBox(Kob& kob, const std::string& gameDir, const std::string& perl) {
  std::filesystem::create_directories(kob.Dir() + "/bin");
  std::filesystem::create_directories(kob.Dir() + "/" + gameDir);
  const std::string path = kob.Dir() + "/bin/dosbox";
  std::ofstream(path) << "#!/bin/sh\nexec perl -e '" << perl << "'\n";
  chmod(path.c_str(), 0755);
  kob.WriteFile(gameDir + "/DOOM2.COM", "");
  kob.WriteFile(gameDir + "/DOOM2.WAD", "IWAD");
  kob.env = {"PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
}

}  // namespace

// DOSBox's lines reach the terminal and KOBBOX.LOG while it runs: the fake
// waits (bounded) for the file GO, which the test makes only once the first
// line is there.
TEST(DosBoxE2E, DosBoxsLinesComeWhileItRuns) {
  Kob kob;
  FakeDosBox(kob, "doom",
             "print \"first line\\n\"; for (1 .. 600) { last if -e \"GO\"; select(undef, undef, undef, 0.05) } "
             "print -e \"GO\" ? \"second line\\n\" : \"too late\\n\";");
  StartKob(kob, "doom", "--dosbox");
  ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("first line", DosBoxMs)) << kob.Capture().Dump();
  EXPECT_EQ(kob.ReadFile("doom/KOBBOX.LOG"), "first line\n");
  kob.WriteFile("doom/GO", "");
  ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs));
  EXPECT_TRUE(kob.Capture().Contains("kob ended with 0")) << kob.Capture().Dump();
  // As DOSBox wrote it: no CR before a line feed.
  EXPECT_EQ(kob.ReadFile("doom/KOBBOX.LOG"), "first line\nsecond line\n");
}

// The real DOSBox: its banner is in the terminal and in KOBBOX.LOG while the
// game (a stand-in that waits for GO) still runs.
TEST(DosBoxE2E, TheRealDosBoxsBannerComesWhileTheGameRuns) {
  Kob kob;
  DosBoxProbe probe;
  Prepare(kob, probe, "doom");
  kob.WriteFile("doom/DOOM2.COM", StandIn("DOOM2.ARG", "GO"));
  StartKob(kob, "doom", "--dosbox");
  ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(WaitUntil([&] { return kob.Exists("doom/DOOM2.ARG"); }, "the game in DOSBox"))
      << kob.ReadFile("doom/KOBBOX.LOG");
  EXPECT_TRUE(probe.Running());
  EXPECT_NE(kob.ReadFile("doom/KOBBOX.LOG").find("DOSBox version 0.74"), std::string::npos)
      << kob.ReadFile("doom/KOBBOX.LOG");
  EXPECT_TRUE(kob.WaitForText("DOSBox version 0.74")) << kob.History();
  kob.WriteFile("doom/GO", "");
  ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs)) << kob.ReadFile("doom/KOBBOX.LOG");
  EXPECT_TRUE(kob.Capture().Contains("kob ended with 0")) << kob.Capture().Dump();
  EXPECT_EQ(kob.ReadFile("doom/KOBBOX.LOG").find('\r'), std::string::npos);
}

// A full disk under KOBBOX.LOG: a small tmpfs, mounted in a mount namespace
// of the test's own (unshare -m), so the machine's tree never sees it. kob
// says so in one line once DOSBox has closed; the terminal got all of
// DOSBox's output, and the status is DOSBox's own.
TEST(DosBoxE2E, AFullDiskUnderTheLogIsToldOnceDosBoxHasClosed) {
  const e2e::RunResult unshare = e2e::RunCommand({"unshare", "-m", "true"});
  if (unshare.status != 0) GTEST_SKIP() << "no mount namespace here (unshare -m): " << unshare.err;
  Kob kob;
  FakeDosBox(kob, "stage", "print \"DOSBox line $_ of 4000\\n\" for 1 .. 4000;");
  std::filesystem::create_directory(kob.Dir() + "/doom");
  kob.prefix = {"unshare", "-m", "--propagation", "private"};
  kob.StartInShell(
      "mount -t tmpfs -o size=64k kob-full doom && cp stage/* doom/ && cd doom && \"$KOB\" --dosbox; "
      "echo \"kob ended with $?\"; cp KOBBOX.LOG ../seen.log; read end");
  ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs));
  const std::string history = kob.History();
  EXPECT_NE(history.find("DOSBox line 4000 of 4000\n"
                         "kob: KOBBOX.LOG was not written whole (No space left on device): DOSBox's output in it is "
                         "cut short\n"
                         "kob ended with 0\n"),
            std::string::npos)
      << history;
  const std::string seen = kob.ReadFile("seen.log");
  EXPECT_GT(seen.size(), 0u);
  EXPECT_LT(seen.size(), 64u * 1024);
  EXPECT_EQ(seen.rfind("DOSBox line 1 of 4000\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(kob.Dir() + "/doom"));  // the tmpfs stayed in its namespace
}

TEST(DosBoxE2E, EscStartsNothingAndPrintsNothing) {
  Kob kob;
  DosBoxProbe probe;
  Prepare(kob, probe, "doom");
  StartKob(kob, "doom", "--dosbox");
  ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForText("kob ended with"));
  EXPECT_EQ(Trimmed(kob.Capture().Row(1)), "kob ended with 0");
  EXPECT_FALSE(probe.Started());
  EXPECT_FALSE(kob.Exists("doom/KOBBOX.CONF"));
}

TEST(DosBoxE2E, TwoDosBoxesPlayOverTheIpxTunnelOnTheLoopback) {
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  Kob host, guest;
  DosBoxProbe hostBox, guestBox;
  Prepare(host, hostBox, "doom");
  Prepare(guest, guestBox, "doom");
  // The hosting stand-in stays until the test lets it go, so the server
  // outlives the other side's connection.
  host.WriteFile("doom/IPXSETUP.COM", StandIn("IPXSETUP.ARG", "GO"));
  guest.WriteFile("doom/IPXSETUP.COM", StandIn("IPXSETUP.ARG"));

  // --no-upnp and --no-discovery: a test never asks the machine's own router
  // for anything, nor searches the machine's own network.
  StartKob(host, "doom", "--dosbox --no-upnp --no-discovery --port " + std::to_string(port));
  ASSERT_TRUE(SwitchOnIpx(host));
  host.Keys({"F2"});
  ASSERT_TRUE(WaitUntil([&] { return host.Exists("doom/IPXSETUP.ARG"); }, "the hosting IPXSETUP"))
      << host.ReadFile("doom/KOBBOX.LOG");

  StartKob(guest, "doom", "--dosbox --peer 127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(SwitchOnIpx(guest));
  guest.Keys({"F2"});
  ASSERT_TRUE(guest.WaitForText("kob ended with", DosBoxMs)) << guest.ReadFile("doom/KOBBOX.LOG");
  EXPECT_TRUE(guest.Capture().Contains("kob ended with 0"));
  EXPECT_EQ(guest.ReadFile("doom/IPXSETUP.ARG"), " @KOB.TMP");
  EXPECT_NE(guest.ReadFile("doom/KOBBOX.LOG").find("IPX: Connected to server."), std::string::npos)
      << guest.ReadFile("doom/KOBBOX.LOG");
  host.WriteFile("doom/GO", "");
  ASSERT_TRUE(host.WaitForText("kob ended with", DosBoxMs)) << host.ReadFile("doom/KOBBOX.LOG");
  EXPECT_TRUE(host.Capture().Contains("kob ended with 0"));
  EXPECT_EQ(host.ReadFile("doom/IPXSETUP.ARG"), " @KOB.TMP");
  // DOSBox's output reaches its log when it ends: the server saw its own
  // DOSBox, the other kob asking whether the game is there, and then the
  // other DOSBox.
  const std::string log = host.ReadFile("doom/KOBBOX.LOG");
  int connects = 0;
  const std::string connect = "IPXSERVER: Connect from 127.0.0.1";
  for (size_t at = log.find(connect); at != std::string::npos; at = log.find(connect, at + 1)) ++connects;
  EXPECT_EQ(connects, 3) << log;
  EXPECT_NE(host.ReadFile("doom/KOBBOX.CONF").find("ipxnet startserver " + std::to_string(port) + "\r\n"),
            std::string::npos);
}

// A host that answers kob's question once and is gone before DOSBox
// connects: for the IPX tunnel one reply to the registration, for the null
// modem one connection taken; then the port is closed.
class HostThatLeaves {
 public:
  HostThatLeaves(bool ipx, int port) {
    // Close-on-exec: a tmux server the test starts must not keep the port open.
    socket_ = socket(AF_INET, (ipx ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || (!ipx && listen(socket_, 1) != 0))
      ADD_FAILURE() << "no stand-in host on port " << port << ": " << strerror(errno);
    thread_ = std::thread([this, ipx] {
      pollfd ready = {socket_, POLLIN, 0};
      if (poll(&ready, 1, DosBoxMs) <= 0) return;
      if (ipx) {
        unsigned char packet[64];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        if (recvfrom(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size) != 30) return;
        const unsigned char reply[30] = {0xFF, 0xFF, 0, 30, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 1, 0,
                                         0,    0,    2, 0,  0, 0, 1, 0, 0, 0, 0,    0, 0, 0, 2};
        sendto(socket_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), size);
      } else {
        const int taken = accept(socket_, nullptr, nullptr);
        if (taken >= 0) close(taken);
      }
      close(socket_);
      socket_ = -1;
    });
  }
  ~HostThatLeaves() {
    thread_.join();
    if (socket_ >= 0) close(socket_);
  }
  HostThatLeaves(const HostThatLeaves&) = delete;
  HostThatLeaves& operator=(const HostThatLeaves&) = delete;

 private:
  int socket_ = -1;
  std::thread thread_;
};

// kob waits for the host before DOSBox starts; a host gone by the time
// DOSBox connects is what DOSBox reports.
TEST(DosBoxE2E, JoiningAGameThatIsNotThereIsToldAsAFailedLink) {
  struct Case {
    const char* name;
    const char* program;  // the driver KOBLAN.BAT starts
    bool ipx;             // else the serial cable, on by default
    const char* reported;
  } cases[] = {
      {"IPX tunnel", "IPXSETUP", true, "Timeout connecting to server at 127.0.0.1"},
      {"null modem", "SERSETUP", false, "Serial1: Connection failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = FreeUdpPort();  // nothing listens there, by UDP or TCP
    ASSERT_GT(port, 0);
    Kob kob;
    DosBoxProbe probe;
    Prepare(kob, probe, "doom");
    kob.WriteFile("doom/DOOM2.EXE", "");
    kob.WriteFile(std::string("doom/") + c.program + ".COM", StandIn(std::string(c.program) + ".ARG"));
    HostThatLeaves host(c.ipx, port);
    StartKob(kob, "doom", "--dosbox --peer 127.0.0.1:" + std::to_string(port));
    if (c.ipx) {
      ASSERT_TRUE(SwitchOnIpx(kob));
    } else {
      ASSERT_TRUE(kob.WaitForRow(22, SerialHelp));
    }
    kob.Keys({"F2"});
    ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs)) << kob.ReadFile("doom/KOBBOX.LOG");
    const Screen screen = kob.Capture();
    EXPECT_TRUE(screen.Contains("kob ended with 1")) << screen.Dump();
    EXPECT_NE(
        kob.History().find(std::string("kob: DOSBox found no other side: \"") + c.reported + "\" (see KOBBOX.LOG)"),
        std::string::npos)
        << kob.History();
    EXPECT_NE(kob.ReadFile("doom/KOBBOX.LOG").find(c.reported), std::string::npos) << kob.ReadFile("doom/KOBBOX.LOG");
  }
}
