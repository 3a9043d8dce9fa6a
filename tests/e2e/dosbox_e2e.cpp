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

#include "harness.h"

using e2e::FreeUdpPort;
using e2e::Kob;
using e2e::Screen;

namespace {

constexpr int DosBoxMs = 30000;  // bound of every wait on DOSBox

// A .COM program: creates `record` and writes its command tail (PSP 80h: the
// length, 81h: the text) into it; then waits until the file `waitFor`
// exists (the record itself when none is given) and ends with status 0.
std::string StandIn(const std::string& record, const std::string& waitFor = "") {
  const unsigned recordAt = 0x100 + 51;
  const unsigned waitAt = waitFor.empty() ? recordAt : recordAt + static_cast<unsigned>(record.size()) + 1;
  auto low = [](unsigned at) { return static_cast<unsigned char>(at & 0xFF); };
  auto high = [](unsigned at) { return static_cast<unsigned char>(at >> 8); };
  const unsigned char code[] = {
      0xB4, 0x3C, 0x31, 0xC9,                           // mov ah,3Ch; xor cx,cx: create
      0xBA, low(recordAt), high(recordAt),      // mov dx,record
      0xCD, 0x21, 0x72, 0x13,                           // int 21h; jc wait
      0x89, 0xC3, 0xB4, 0x40, 0x31, 0xC9,               // mov bx,ax; mov ah,40h; xor cx,cx: write
      0x8A, 0x0E, 0x80, 0x00, 0xBA, 0x81, 0x00,         // mov cl,[80h]; mov dx,81h
      0xCD, 0x21, 0xB4, 0x3E, 0xCD, 0x21,               // int 21h; mov ah,3Eh; int 21h: close
      0xB8, 0x00, 0x3D,                                 // wait: mov ax,3D00h: open
      0xBA, low(waitAt), high(waitAt),          // mov dx,waitFor
      0xCD, 0x21, 0x72, 0xF6,                           // int 21h; jc wait
      0x89, 0xC3, 0xB4, 0x3E, 0xCD, 0x21,               // mov bx,ax; mov ah,3Eh; int 21h
      0xB8, 0x00, 0x4C, 0xCD, 0x21,                     // mov ax,4C00h; int 21h
  };
  static_assert(sizeof code == 51);
  std::string program(reinterpret_cast<const char*>(code), sizeof code);
  program += record + '\0';
  if (!waitFor.empty()) program += waitFor + '\0';
  return program;
}

std::string RealDosBox() {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/dosbox";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

::testing::AssertionResult WaitUntil(const std::function<bool()>& ready, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DosBoxMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return ::testing::AssertionFailure() << "timed out: " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return ::testing::AssertionSuccess();
}

// The `dosbox` kob finds on PATH: notes its pid in a directory of its own
// and becomes the real DOSBox. The destructor kills a DOSBox still running,
// by that pid.
class DosBoxProbe {
 public:
  DosBoxProbe() {
    char pattern[] = "/tmp/kob-dosbox-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    const std::string real = RealDosBox();
    if (real.empty()) ADD_FAILURE() << "dosbox is not installed (Debian package dosbox)";
    std::ofstream(dir_ + "/dosbox") << "#!/bin/sh\necho $$ > '" << dir_ << "/pid'\nexec '" << real
                                    << "' \"$@\"\n";
    chmod((dir_ + "/dosbox").c_str(), 0755);
  }
  ~DosBoxProbe() {
    if (Running()) kill(Pid(), SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  DosBoxProbe(const DosBoxProbe&) = delete;
  DosBoxProbe& operator=(const DosBoxProbe&) = delete;

  std::string Path() const { return "PATH=" + dir_ + ":/usr/local/bin:/usr/bin:/bin"; }
  bool Started() const { return Pid() > 0; }
  pid_t Pid() const {
    std::ifstream in(dir_ + "/pid");
    pid_t pid = 0;
    in >> pid;
    return in ? pid : 0;
  }
  bool Running() const {
    if (!Started()) return false;
    std::ifstream comm("/proc/" + std::to_string(Pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "dosbox";
  }
 private:
  std::string dir_;
};

// kob --dosbox in a game directory below the test's directory, the probe on
// its PATH, DOSBox headless and silent, with no user settings but these; the
// directory holds DOOM 2's IWAD.
void Prepare(Kob& kob, const DosBoxProbe& probe, const std::string& gameDir) {
  kob.env = {probe.Path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  std::filesystem::create_directories(kob.Dir() + "/" + gameDir);
  kob.WriteFile(gameDir + "/DOOM2.WAD", "IWAD");
  std::filesystem::create_directories(kob.Dir() + "/.dosbox");  // HOME is the test's directory
  kob.WriteFile(".dosbox/dosbox-0.74-3.conf", "[mixer]\nnosound=true\n");
}

void StartKob(Kob& kob, const std::string& gameDir, const std::string& options) {
  kob.StartInShell("cd '" + gameDir + "' && \"$KOB\" " + options + "; echo \"kob ended with $?\"; read end");
}

const char* const SerialHelp = "Enables you to play across a Serial Cable";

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

  StartKob(host, "doom", "--dosbox --port " + std::to_string(port));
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
        const unsigned char reply[30] = {0xFF, 0xFF, 0, 30, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 1, 0, 0, 0, 2,
                                         0,    0,    0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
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
    EXPECT_NE(kob.History().find(std::string("kob: DOSBox found no other side: \"") + c.reported + "\" (see KOBBOX.LOG)"),
              std::string::npos)
        << kob.History();
    EXPECT_NE(kob.ReadFile("doom/KOBBOX.LOG").find(c.reported), std::string::npos)
        << kob.ReadFile("doom/KOBBOX.LOG");
  }
}
