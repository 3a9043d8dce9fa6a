// SPDX-License-Identifier: GPL-2.0-or-later
// kob --dosbox end to end: the panel under tmux, then the real DOSBox,
// headless (SDL's dummy drivers, no sound), on tiny stand-in DOS programs
// that the test writes itself. Each stand-in writes the command tail it got
// to NAME.ARG. Every DOSBox is started through a `dosbox` on PATH that notes
// its pid and its output, so a hung one is killed by its own pid.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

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

// The `dosbox` kob finds on PATH: notes its pid and output in a directory of
// its own and becomes the real DOSBox. The destructor kills a DOSBox still
// running, by that pid.
class DosBoxProbe {
 public:
  DosBoxProbe() {
    char pattern[] = "/tmp/kob-dosbox-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    const std::string real = RealDosBox();
    if (real.empty()) ADD_FAILURE() << "dosbox is not installed (Debian package dosbox)";
    std::ofstream(dir_ + "/dosbox") << "#!/bin/sh\necho $$ > '" << dir_ << "/pid'\nexec '" << real
                                    << "' \"$@\" > '" << dir_ << "/log' 2>&1\n";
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
  std::string Log() const { return ReadAll(dir_ + "/log"); }

 private:
  std::string dir_;
};

// kob --dosbox in a game directory below the test's directory, the probe on
// its PATH, DOSBox headless and silent, with no user settings but these.
void Prepare(Kob& kob, const DosBoxProbe& probe, const std::string& gameDir) {
  kob.env = {probe.Path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  std::filesystem::create_directories(kob.Dir() + "/" + gameDir);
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
  ASSERT_TRUE(kob.WaitForText("kob ended with", DosBoxMs)) << probe.Log();

  const Screen screen = kob.Capture();
  EXPECT_EQ(Trimmed(screen.Row(1)), "KOBLAN.BAT starts DOOM2, with the parameters in KOB.TMP.") << screen.Dump();
  EXPECT_EQ(Trimmed(screen.Row(2)), "The game gets: -warp 1");
  EXPECT_EQ(Trimmed(screen.Row(3)), "Starting DOSBox on it, with this directory as drive C: (KOBBOX.CONF).");
  EXPECT_EQ(Trimmed(screen.Row(4)), "kob ended with 0");
  EXPECT_EQ(kob.ReadFile("my games/DOOM2.ARG"), " @KOB.TMP") << probe.Log();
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

  // --no-upnp: a test never asks the machine's own router for anything.
  StartKob(host, "doom", "--dosbox --no-upnp --port " + std::to_string(port));
  ASSERT_TRUE(SwitchOnIpx(host));
  host.Keys({"F2"});
  ASSERT_TRUE(WaitUntil([&] { return host.Exists("doom/IPXSETUP.ARG"); }, "the hosting IPXSETUP"))
      << hostBox.Log();

  StartKob(guest, "doom", "--dosbox --peer 127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(SwitchOnIpx(guest));
  guest.Keys({"F2"});
  ASSERT_TRUE(guest.WaitForText("kob ended with", DosBoxMs)) << guestBox.Log();
  EXPECT_TRUE(guest.Capture().Contains("kob ended with 0"));
  EXPECT_EQ(guest.ReadFile("doom/IPXSETUP.ARG"), " @KOB.TMP");
  EXPECT_NE(guestBox.Log().find("IPX: Connected to server."), std::string::npos) << guestBox.Log();
  host.WriteFile("doom/GO", "");
  ASSERT_TRUE(host.WaitForText("kob ended with", DosBoxMs)) << hostBox.Log();
  EXPECT_TRUE(host.Capture().Contains("kob ended with 0"));
  EXPECT_EQ(host.ReadFile("doom/IPXSETUP.ARG"), " @KOB.TMP");
  // DOSBox's output reaches its log when it ends: the server saw its own
  // DOSBox and then the other one.
  const std::string log = hostBox.Log();
  int connects = 0;
  const std::string connect = "IPXSERVER: Connect from 127.0.0.1";
  for (size_t at = log.find(connect); at != std::string::npos; at = log.find(connect, at + 1)) ++connects;
  EXPECT_EQ(connects, 2) << log;
  EXPECT_NE(host.ReadFile("doom/KOBBOX.CONF").find("ipxnet startserver " + std::to_string(port) + "\r\n"),
            std::string::npos);
}
