// SPDX-License-Identifier: GPL-2.0-or-later
// The host's WAD files for the joiners that lack them, on the simulated
// LAN: asked about, fetched, checked and played; refused at Esc; never
// written over a file of this computer's own. The real engines; every host
// with --no-upnp; alpha hosts, beta and gamma join.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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

// The host's link slowed to 2 Mbit/s, so that a fetch of 2 MiB takes
// seconds: the bar shows it, and Esc (beta) or Ctrl-C (gamma) stops it,
// leaving nothing, the game refused.
TEST(ShareE2E, EscOrCtrlCAtTheBarStopsTheFetchAndLeavesNothing) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const e2e::RunResult slowed = lan.Run(
      1, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", "2mbit", "burst", "32kbit", "latency", "400ms"});
  ASSERT_EQ(slowed.status, 0) << slowed.err;
  const std::string two = FirstWadMarked(Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"WADLIST", "1"}}));
  Player host(lan, 1, two, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  host.kob.WriteFile("KOB.LST", "_WADSTART\r\nBig BIG.WAD\r\n_END\r\n");
  host.kob.WriteFile("BIG.WAD", Station.substr(0, 12) + std::string((2 << 20) - 12, 'b'));
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
  for (Player* joiner : {&beta, &gamma}) {
    const bool esc = joiner == &beta;
    SCOPED_TRACE(esc ? "Esc" : "Ctrl-C");
    const std::set<std::string> before = Files(joiner->kob);
    ASSERT_TRUE(joiner->Launch({"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"}, {"F2"}));
    ASSERT_TRUE(joiner->kob.WaitForText("ESC stops the fetch", GameMs));
    ASSERT_TRUE(joiner->kob.WaitForText("of 2,097,152 bytes", GameMs));
    EXPECT_TRUE(joiner->kob.Capture().Contains("Fetching BIG.WAD")) << joiner->kob.Capture().Dump();
    joiner->kob.Keys({esc ? "Escape" : "C-c"});
    ASSERT_TRUE(joiner->kob.WaitForExit(GameMs));
    if (esc) {
      EXPECT_EQ(joiner->kob.ExitStatus(), 1);
      EXPECT_TRUE(Showed(joiner->kob, "kob: the fetch of BIG.WAD from alpha was stopped; nothing of it was kept"));
      EXPECT_TRUE(Showed(joiner->kob, "which this computer does not have"));
    }
    EXPECT_FALSE(joiner->Started("engine.pid"));
    for (const std::string& name : Files(joiner->kob))
      EXPECT_TRUE(before.count(name) || name == "KOBLAN.BAT" || name == "KOB.TMP") << name;
  }
  EXPECT_TRUE(Showed(host.kob, "beta's fetch of BIG.WAD ended: the joiner closed the connection"));
  EXPECT_TRUE(Showed(host.kob, "gamma's fetch of BIG.WAD ended: the joiner closed the connection"));
}

// Two joiners fetch from the host at once over its slowed link, each
// gets the whole file, and all three play.
TEST(ShareE2E, TwoJoinersFetchAtOnce) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const e2e::RunResult slowed = lan.Run(
      1, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", "4mbit", "burst", "32kbit", "latency", "400ms"});
  ASSERT_EQ(slowed.status, 0) << slowed.err;
  const std::string big = Station.substr(0, 12) + std::string((2 << 20) - 12, 'b');
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta"), gamma(lan, 3, Ipx2, "gamma");
  host.kob.WriteFile("KOB.LST", "_WADSTART\r\nBig BIG.WAD\r\n_END\r\n");
  host.kob.WriteFile("BIG.WAD", big);
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
  // Both panels up first, then F2 on each.
  for (Player* joiner : {&beta, &gamma})
    ASSERT_TRUE(joiner->Launch({"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"}, {}));
  for (Player* joiner : {&beta, &gamma}) joiner->kob.Keys({"F2"});
  ASSERT_TRUE(host.WaitForEngine("player 1 of 3 (3 nodes)"));
  for (Player* joiner : {&beta, &gamma}) {
    ASSERT_TRUE(joiner->WaitForEngine(" of 3 (3 nodes)"));
    EXPECT_EQ(joiner->kob.ReadFile("BIG.WAD"), big);
  }
  // Both began before either ended.
  const std::string told = host.kob.History();
  const size_t ended = told.find("has fetched BIG.WAD");
  ASSERT_NE(ended, std::string::npos) << told;
  EXPECT_LT(told.find("beta (10.77.0.2) fetches BIG.WAD"), ended) << told;
  EXPECT_LT(told.find("gamma (10.77.0.3) fetches BIG.WAD"), ended) << told;
}

// What a stranger gets by asking: the IWAD never (by its SHA-1, answered
// UNKNOWN), the shared PWAD as it was described; and once that file changed
// on disk, a joiner's fetch of it is cut and leaves nothing.
TEST(ShareE2E, TheIwadIsNeverSentNorAFileChangedOnDisk) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Player host(lan, 1, Alpha, "alpha"), beta(lan, 2, Ipx2, "beta");
  host.kob.WriteFile("KOB.LST", "_WADSTART\r\nStation STATION.WAD\r\n_END\r\n");
  host.kob.WriteFile("STATION.WAD", Station);
  ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
  ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
  // The stranger on the third computer.
  const auto ask = [&](const std::string& file) {
    return lan
        .Run(3, {"/bin/bash", "-c",
                 "sha=$(sha1sum < '" + file +
                     "' | cut -c1-40) && exec 3<>/dev/tcp/10.77.0.1/2343 && echo \"FETCH $sha stranger\" >&3 && "
                     "cat <&3"})
        .out;
  };
  EXPECT_EQ(ask(e2e::lan::Freedoom2), "NO UNKNOWN\n");
  EXPECT_EQ(ask(host.kob.Dir() + "/STATION.WAD"), "FILE " + std::to_string(Station.size()) + "\n" + Station);

  std::ofstream(host.kob.Dir() + "/STATION.WAD", std::ios::binary | std::ios::app) << "changed";
  ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"}, {"F2"}));
  ASSERT_TRUE(beta.kob.WaitForExit(GameMs));
  EXPECT_EQ(beta.kob.ExitStatus(), 1);
  EXPECT_TRUE(Showed(beta.kob, "kob: STATION.WAD could not be fetched from alpha: the host sent 0 bytes of " +
                                   std::to_string(Station.size()) + " bytes; nothing of it was kept"));
  EXPECT_FALSE(beta.kob.Exists("STATION.WAD"));
  EXPECT_TRUE(Showed(host.kob, "beta's fetch of STATION.WAD ended: the file changed on disk"));
}

// The lying host: it describes a game of DOOM 2 on Freedoom that shares
// STATION.WAD, and answers each fetch with the next lie; the last one
// trickles a byte every half second.
const char* const LiarScript = R"py(import hashlib, socket, time
def digest(path):
    data = open(path, 'rb').read()
    return '%d %s' % (len(data), hashlib.sha1(data).hexdigest())
station = open('STATION.WAD', 'rb').read()
text = ('KOB-GAME 1\nRUNNER native\nENGINE chocolate\nGAME DOOM2\nCONNECTION ipx\nPLAYERS 2\nTAKEN 1\n'
        'EPISODE 0\nMAP 1\nRESPAWN 0\nNOMONSTERS 0\nDEATHMATCH 0\nALTDEATH 0\n'
        'IWAD DOOM2.WAD ' + digest('@IWAD@') + '\nFREEDOOM 1\n'
        'WAD STATION.WAD ' + digest('STATION.WAD') + '\nPORT 2342\nHOST alpha\nSHARE 1\nEND\n')
other = bytearray(station)
other[20] ^= 1
size = b'FILE %d\n' % len(station)
lies = [size + station + b'x', size + station[:-1], size + bytes(other), b'FILE %d\n' % (len(station) + 1), None]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('', 2343))
s.listen(4)
open('ready', 'w').close()
while True:
    c, _ = s.accept()
    line = c.makefile('rb').readline()
    if line.startswith(b'FETCH ') and lies and lies[0] is None:
        c.sendall(size)
        try:
            for byte in station:
                c.sendall(bytes([byte]))
                time.sleep(0.5)
        except OSError:
            pass
    elif line.startswith(b'FETCH ') and lies:
        c.sendall(lies.pop(0))
    elif line == b'DESCRIBE\n':  # an older host: DESCRIBE+CLAIM goes unanswered
        c.sendall(text.encode())
    c.close()
)py";

// A host of the test's own (a few lines of Python) that describes a game
// sharing STATION.WAD and lies when the file is fetched (the last lie
// trickles, below the lowest rate): each lie cuts the fetch with a line
// that says why, and leaves nothing.
TEST(ShareE2E, AHostThatLiesLeavesNothing) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  e2e::Kob liar;
  liar.WriteFile("STATION.WAD", Station);
  std::string script = LiarScript;
  script.replace(script.find("@IWAD@"), 6, e2e::lan::Freedoom2);
  liar.WriteFile("liar.py", script);
  e2e::InNamespace host(lan.Machine(1), {"/bin/sh", "-c", "cd '" + liar.Dir() + "' && exec python3 liar.py"});
  ASSERT_TRUE(WaitUntil([&] { return liar.Exists("ready"); }, "the lying host")) << host.Output();
  const std::string sent = std::to_string(Station.size()) + " bytes";
  for (const std::string& why :
       {"the host sent more than the " + sent + " described",
        "the host sent " + std::to_string(Station.size() - 1) + " bytes of " + sent,
        std::string("the host sent other bytes than the file described (its SHA-1 differs)"),
        "the host offers " + std::to_string(Station.size() + 1) + " bytes, not the " + sent + " described",
        std::string("the host sent too slowly (")}) {
    SCOPED_TRACE(why);
    Player beta(lan, 2, Ipx2, "beta");
    const std::set<std::string> before = Files(beta.kob);
    ASSERT_TRUE(beta.Launch({"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"}, {"F2"}));
    ASSERT_TRUE(beta.kob.WaitForExit(GameMs));
    EXPECT_EQ(beta.kob.ExitStatus(), 1);
    EXPECT_TRUE(Showed(beta.kob, "kob: STATION.WAD could not be fetched from alpha: " + why));
    EXPECT_TRUE(Showed(beta.kob, "; nothing of it was kept"));
    for (const std::string& name : Files(beta.kob))
      EXPECT_TRUE(before.count(name) || name == "KOBLAN.BAT" || name == "KOB.TMP") << name;
  }
}

namespace {

// The peak resident memory, in kB, of the kob that runs in dir; 0 when none.
long KobPeakKb(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "cwd", error) != std::filesystem::path(dir)) continue;
    if (ReadAll(entry.path().string() + "/comm") != "kob\n") continue;
    std::ifstream status(entry.path() / "status");
    for (std::string row; std::getline(status, row);)
      if (row.rfind("VmHWM:", 0) == 0) return std::stol(row.substr(6));
  }
  return 0;
}

}  // namespace

// A 64 MiB PWAD fetched over the simulated LAN, from the joiner's F2 to its
// line that the file came (the description's exchanges, the question
// answered in advance, the SHA-1 and the disk included), the joiner's peak
// memory, and a plain TCP copy of the same file on the same link.
TEST(ShareBench, DISABLED_A64MiBFileOverTheSimulatedLan) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(EngineReady());
  const int runs = BenchRuns();
  // No lumps, as Station: the engines load it as it is.
  const std::string big = Station.substr(0, 12) + std::string((64 << 20) - 12, 'b');
  const double mib = static_cast<double>(big.size()) / (1 << 20);
  std::vector<double> fetched, copied;
  std::vector<long> peaks;
  for (int run = 0; run < runs; ++run) {
    SimulatedLan lan(2);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    const std::string two = FirstWadMarked(Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"WADLIST", "1"}}));
    Player host(lan, 1, two, "alpha"), beta(lan, 2, Ipx2, "beta");
    host.kob.WriteFile("KOB.LST", "_WADSTART\r\nBig BIG.WAD\r\n_END\r\n");
    host.kob.WriteFile("BIG.WAD", big);
    ASSERT_TRUE(host.Launch({"--native", "--no-upnp", "-nosound"}, {"F2"}));
    ASSERT_TRUE(host.kob.WaitForText("They may start before this computer", GameMs));
    const BenchClock::time_point f2 = StartAndPressF2(beta, {"--native", "--peer", "10.77.0.1", "--fetch", "-nosound"});
    ASSERT_TRUE(WaitUntil([&] { return beta.kob.History().find("Fetched BIG.WAD") != std::string::npos; },
                          "the fetched file", GameMs));
    fetched.push_back(std::chrono::duration<double>(BenchClock::now() - f2).count());
    peaks.push_back(KobPeakKb(beta.kob.Dir()));
    ASSERT_TRUE(beta.WaitForEngine(" of 2 (2 nodes)"));

    // The same bytes by a plain TCP copy: a server in the host's namespace
    // that sends the file once, read to its end on the joiner's.
    host.kob.WriteFile("copy.py",
                       "import socket\n"
                       "s = socket.socket()\n"
                       "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                       "s.bind(('', 23999))\n"
                       "s.listen(1)\n"
                       "c, _ = s.accept()\n"
                       "c.sendfile(open('BIG.WAD', 'rb'))\n"
                       "c.close()\n");
    const std::string serve = "cd " + host.kob.Dir() + " && exec python3 copy.py";
    std::vector<std::string> server = lan.In(1);
    server.insert(server.end(), {"/bin/sh", "-c", serve});
    std::string line;
    for (const std::string& word : server) line += "'" + word + "' ";
    ASSERT_EQ(std::system((line + "> '" + host.kob.Dir() + "/copy.log' 2>&1 &").c_str()), 0);
    const BenchClock::time_point began = BenchClock::now();
    const e2e::RunResult copy =
        lan.Run(2,
                {"/bin/bash", "-c",
                 "for i in $(seq 100); do exec 3<>/dev/tcp/10.77.0.1/23999 2>/dev/null && break; sleep 0.02; done; "
                 "cat <&3 | wc -c"},
                GameMs);
    copied.push_back(std::chrono::duration<double>(BenchClock::now() - began).count());
    EXPECT_EQ(copy.out, std::to_string(big.size()) + "\n") << copy.err << ReadAll(host.kob.Dir() + "/copy.log");
    printf(
        "[ FIGURE   ] run %d: kob fetched %.0f MiB in %.2f s from F2 (%.0f MiB/s, joiner's peak %ld kB); "
        "a plain TCP copy %.2f s (%.0f MiB/s)\n",
        run + 1, mib, fetched.back(), mib / fetched.back(), peaks.back(), copied.back(), mib / copied.back());
  }
  printf(
      "[ FIGURE   ] a 64 MiB PWAD over the simulated LAN, medians of %d runs: kob %.2f s from F2 (%.0f MiB/s), "
      "joiner's peak %ld kB; a plain TCP copy %.2f s (%.0f MiB/s)\n",
      runs, Median(fetched), mib / Median(fetched), *std::max_element(peaks.begin(), peaks.end()), Median(copied),
      mib / Median(copied));
  fflush(stdout);
}
