// SPDX-License-Identifier: GPL-2.0-or-later
// kob --serve without a terminal, as its service runs it (standard input
// from /dev/null, its lines into a file as into the journal): the game of
// KOB.CFG relayed on the server between two home routers and the players
// behind them joining it, KOB.CFG left as it was, every line on standard
// error without colours or redraws; what cannot be served, in one line
// whatever makes the terminal unusable; and DOSBox's relay where writable
// executable memory is refused, as the service refuses it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "lan_player.h"

using e2e::NetNamespaces;
using e2e::TwoHomesAndAServer;
using e2e::lan::GameMs;
using e2e::lan::Installed;
using e2e::lan::Player;
using e2e::lan::ReadAll;
using e2e::lan::Running;
using e2e::lan::Settings;
using e2e::lan::WaitUntil;

namespace {

const std::string Ipx3 = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"2PLAYERS", "0"}, {"3PLAYERS", "1"}});

// The shell around kob as the service manager starts it: no terminal on
// standard input, standard output and error each into a file; the status
// into a third once kob has ended.
std::string AsAService(const std::string& args) {
  return "\"$KOB\" " + args + " </dev/null >out.txt 2>err.txt; echo $? > status.txt";
}

// Whether the shell has written kob's status whole.
bool Ended(const e2e::Kob& kob) {
  const std::string status = kob.ReadFile("status.txt");
  return !status.empty() && status.back() == '\n';
}

// What the service's kob wrote on standard error so far.
std::string Said(const Player& server) { return server.kob.ReadFile("err.txt"); }

::testing::AssertionResult WaitForSaid(const Player& server, const std::string& text) {
  return WaitUntil([&] { return Said(server).find(text) != std::string::npos; }, "\"" + text + "\" on stderr")
         << "\nstderr:\n"
         << Said(server);
}

// Lines for a journal: each ends where it ends, nothing drawn over them.
::testing::AssertionResult PlainLines(const std::string& text) {
  if (text.find('\r') != std::string::npos || text.find('\033') != std::string::npos)
    return ::testing::AssertionFailure() << "a carriage return or an escape sequence in:\n" << text;
  return ::testing::AssertionSuccess();
}

// A stand-in first on the server's PATH for the relay program, that notes
// the pid of each start (exec keeps it), so the test sees the relay go.
void NoteRelayStarts(const Player& server, const char* program) {
  const std::string path = server.kob.Dir() + "/bin/" + program;
  std::ofstream(path) << "#!/bin/sh\necho $$ >> relay.pids\nexec " << Installed(program) << " \"$@\"\n";
  chmod(path.c_str(), 0755);
}

pid_t NewestRelay(const Player& server) {
  std::ifstream in(server.kob.Dir() + "/relay.pids");
  pid_t pid = 0;
  for (pid_t next; in >> next;) pid = next;
  return pid;
}

}  // namespace

// The server's kob runs with no terminal at all: it takes the 3-player game
// of its KOB.CFG as F2 would, relays it, and three players behind two
// routers that open nothing join it with the command it gives. SIGTERM, as
// systemctl stop sends it, ends the relay and kob.
TEST(ServiceE2E, WithoutATerminalTheRelayServesKobCfgsGameToThePlayersBehindTheirRouters) {
  SKIP_WITHOUT_NFT();
  ASSERT_TRUE(e2e::lan::EngineReady());
  ASSERT_FALSE(Installed("chocolate-server").empty()) << "chocolate-server is not installed";
  TwoHomesAndAServer net({2, 1});
  ASSERT_TRUE(net.Ready()) << net.Failure();
  Player server(NetNamespaces::In(net.Server()), Ipx3);
  NoteRelayStarts(server, "chocolate-server");
  server.kob.StartInShell(AsAService("--native --serve"));
  ASSERT_TRUE(WaitForSaid(server, "until kob is ended"));
  ASSERT_TRUE(WaitUntil([&] { return Running(NewestRelay(server)); }, "the relay"));
  EXPECT_NE(Said(server).find("Relaying with chocolate-server -privateserver\n"
                              "This computer relays DOOM 2 for 3 players over IPX, on UDP port 2342 and TCP port 2343 "
                              "for kob's description of the game.\n"
                              "Its addresses: 81.2.69.10, 127.0.0.1 (this computer only)\n"
                              "The players type: kob --native --peer 81.2.69.10:2342\n"),
            std::string::npos)
      << Said(server);
  // The launch F2 makes of those settings, and the settings left alone.
  EXPECT_EQ(server.kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
  EXPECT_EQ(server.kob.ReadFile("KOB.TMP"), "-warp 1\r\n-nodes 3\r\n");
  EXPECT_EQ(server.kob.ReadFile("KOB.CFG"), Ipx3);

  std::vector<std::unique_ptr<Player>> players = e2e::lan::PlayersBehindTwoRouters(net, Ipx3);
  for (auto& p : players) ASSERT_TRUE(p->Launch({"--native", "--peer", "81.2.69.10", "-nosound"}, {"F2"}));
  for (auto& p : players) ASSERT_TRUE(p->WaitForEngine(" of 3 (3 nodes)"));
  ASSERT_TRUE(WaitForSaid(server, "The game is full (3 of 3)"));
  EXPECT_NE(Said(server).find("alpha (81.2.69.1) took a seat"), std::string::npos) << Said(server);
  EXPECT_NE(Said(server).find("gamma (81.2.69.2) took a seat"), std::string::npos) << Said(server);
  for (auto& p : players) p->End("engine.pid", "chocolate-doom");
  for (auto& p : players) ASSERT_TRUE(p->kob.WaitForExit(GameMs));

  const pid_t relay = NewestRelay(server);
  server.kob.Signal(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return Ended(server.kob); }, "kob's end")) << Said(server);
  EXPECT_EQ(server.kob.ReadFile("status.txt"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_FALSE(Running(relay));
  const std::string said = Said(server);
  EXPECT_NE(said.find("kob: the relay has stopped (Terminated).\n"), std::string::npos) << said;
  EXPECT_TRUE(PlainLines(said));
  EXPECT_EQ(server.kob.ReadFile("out.txt"), "");
  EXPECT_EQ(server.kob.ReadFile("KOB.CFG"), Ipx3);
}

// With no terminal, whatever makes it unusable, kob --serve says in one line
// why it cannot serve and exits with 1; a missing KOB.CFG is not made, and a
// connection the relay does not carry touches no file. A game the relay
// refuses is launched first, as F2 launches it, and refused by the relay's
// own line after the launch's summary.
TEST(ServiceE2E, WithoutATerminalWhatCannotBeServedIsOneLineAndStatusOne) {
  struct Case {
    const char* name;
    const char* settings;  // KOB.CFG, or null for none
    const char* args;
    bool launched;
    const char* line;  // the last line on stderr, from its start
  };
  const std::string serial = Settings({}),
                    hexen = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"HEXEN", "1"}, {"DOOM2", "0"}});
  const Case cases[] = {
      {"no KOB.CFG", nullptr, "--native --serve", false, "kob: no KOB.CFG in "},
      {"a serial cable game", serial.c_str(), "--dosbox --serve", false,
       "kob: the relay carries IPX games, not a serial cable game: "},
      {"HEXEN for the native relay", hexen.c_str(), "--native --serve", true,
       "kob: the native relay serves DOOM and DOOM 2"},
  };
  struct Terminal {
    const char* name;
    const char* env;       // a bare name unsets the variable
    const char* redirect;  // of kob's standard input and output, in a terminal
  };
  const Terminal terminals[] = {
      {"standard input from /dev/null", "TERM=tmux-256color", "</dev/null"},
      {"TERM unset", "TERM", ""},
      {"TERM=dumb", "TERM=dumb", ""},
      {"standard output into a file", "TERM=tmux-256color", ">out.txt"},
  };
  for (const Case& c : cases) {
    for (const Terminal& t : terminals) {
      SCOPED_TRACE(std::string(c.name) + ", " + t.name);
      e2e::Kob kob;
      if (c.settings) kob.WriteFile("KOB.CFG", c.settings);
      kob.env = {t.env};
      kob.StartInShell(std::string("\"$KOB\" ") + c.args + " " + t.redirect +
                       " 2>err.txt; echo $? > status.txt; read end");
      ASSERT_TRUE(WaitUntil([&] { return Ended(kob); }, "kob's end", 10000));
      EXPECT_EQ(kob.ReadFile("status.txt"), "1\n");
      const std::string err = kob.ReadFile("err.txt");
      ASSERT_FALSE(err.empty());
      const size_t last = err.rfind('\n', err.size() - 2) + 1;  // npos + 1 is 0
      EXPECT_EQ(err.find(c.line, last), last) << err;
      if (!c.launched) {
        EXPECT_EQ(last, 0u) << err;
      }
      EXPECT_TRUE(PlainLines(err));
      EXPECT_EQ(kob.ReadFile("KOB.CFG"), c.settings ? c.settings : "");
      EXPECT_EQ(kob.Exists("KOB.CFG"), c.settings != nullptr);
      EXPECT_EQ(kob.Exists("KOBLAN.BAT"), c.launched);
    }
  }
}

// The unit bans memory that is writable and executable at once
// (MemoryDenyWriteExecute=yes): DOSBox's dynamic core needs it, and dies;
// the relay's DOSBox runs on its interpreting core, and its tunnel server
// takes its own DOSBox in, with kob --dosbox --serve started as the service
// starts it.
TEST(ServiceE2E, DosBoxRelaysWhereWritableExecutableMemoryIsRefused) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_FALSE(Installed("dosbox").empty()) << "dosbox is not installed";
  const e2e::RunResult probe = e2e::RunCommand({KOB_NO_WX_TOOL, "true"});
  if (probe.status == 77) GTEST_SKIP() << "this kernel cannot refuse writable executable memory (PR_SET_MDWE)";
  ASSERT_EQ(probe.status, 0) << probe.err;
  e2e::SimulatedLan lan(1);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();

  // What the ban does to DOSBox itself, running as a relay does: its
  // dynamic core dies at once by a signal (timeout passes it on: no status),
  // its interpreting core runs until timeout ends it (124).
  e2e::Kob cores;
  for (const char* core : {"dynamic", "normal"}) {
    SCOPED_TRACE(core);
    cores.WriteFile(std::string(core) + ".conf", std::string("[cpu]\ncore=") + core +
                                                     "\n[mixer]\nnosound=true\n[ipx]\nipx=true\n"
                                                     "[autoexec]\nipxnet startserver 19900\n");
    const e2e::RunResult run =
        lan.Run(1,
                {"timeout", "4", "env", "HOME=" + cores.Dir(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                 KOB_NO_WX_TOOL, Installed("dosbox"), "-conf", cores.Dir() + "/" + core + ".conf"},
                20000);
    EXPECT_EQ(run.status, std::string(core) == "dynamic" ? -1 : 124) << run.err;
  }

  Player server(lan, 1, Ipx3);
  NoteRelayStarts(server, "dosbox");
  server.kob.prefix.push_back(KOB_NO_WX_TOOL);
  server.kob.WriteFile("DOOM2.WAD", "IWAD");
  server.kob.StartInShell(AsAService("--dosbox --serve"));
  ASSERT_TRUE(WaitForSaid(server, "until kob is ended"));
  ASSERT_TRUE(
      WaitUntil([&] { return server.kob.ReadFile("KOBBOX.LOG").find("IPX: Connected to server") != std::string::npos; },
                "DOSBox's tunnel server"))
      << server.kob.ReadFile("KOBBOX.LOG") << Said(server);
  EXPECT_NE(server.kob.ReadFile("KOBBOX.CONF").find("core=normal\r\n"), std::string::npos);
  server.kob.Signal(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return Ended(server.kob); }, "kob's end")) << Said(server);
  EXPECT_EQ(server.kob.ReadFile("status.txt"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_TRUE(PlainLines(Said(server)));
}

namespace {

// The system calls of a group of `systemd-analyze syscall-filter`, the
// groups within it resolved.
void AddSyscalls(const std::string& group, std::vector<std::string>& calls, int depth = 0) {
  const e2e::RunResult listed = e2e::RunCommand({"systemd-analyze", "syscall-filter", group});
  std::istringstream lines(listed.out);
  std::string line;
  std::getline(lines, line);  // the group's own name
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string word = line.substr(start);
    if (word[0] == '@') {
      if (depth < 8) AddSyscalls(word, calls, depth + 1);
    } else {
      calls.push_back(word);
    }
  }
}

}  // namespace

// The unit's confinement, as far as it can be had without systemd: a /proc
// that shows kob's own processes alone and no more than their files
// (ProtectProc=invisible, ProcSubset=pid), UMask=0077, and a seccomp filter
// of the calls of @system-service (SystemCallFilter=), which ends a process
// by SIGSYS for any other call. Both relays run there: the native one
// answers an engine's query and kob its description, DOSBox's tunnel
// server takes its own DOSBox in.
TEST(ServiceE2E, BothRelaysRunAsConfinedAsTheUnitConfinesThem) {
  SKIP_WITHOUT_NAMESPACES();
  ASSERT_TRUE(e2e::lan::EngineReady());
  std::vector<std::string> calls;
  AddSyscalls("@system-service", calls);
  if (calls.empty()) GTEST_SKIP() << "systemd-analyze is not installed (apt-get install systemd)";
  e2e::Kob lists;
  std::string names;
  for (const std::string& call : calls) names += call + "\n";
  lists.WriteFile("system-service.txt", names);
  const std::string filter = lists.Dir() + "/system-service.txt";
  const e2e::RunResult probe = e2e::RunCommand({KOB_SYSCALL_FILTER_TOOL, filter, "true"});
  if (probe.status == 77) GTEST_SKIP() << "no seccomp filter for this machine";
  ASSERT_EQ(probe.status, 0) << probe.err;
  e2e::SimulatedLan lan(2);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();

  for (const char* runner : {"--native", "--dosbox"}) {
    SCOPED_TRACE(runner);
    const bool dosBox = std::string(runner) == "--dosbox";
    Player server(lan, 1, Ipx3);
    NoteRelayStarts(server, dosBox ? "dosbox" : "chocolate-server");
    server.kob.prefix.insert(server.kob.prefix.end(),
                             {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                              "mount -t proc -o hidepid=invisible,subset=pid proc /proc && umask 0077 && exec \"$@\"",
                              "confined", KOB_SYSCALL_FILTER_TOOL, filter});
    server.kob.WriteFile("DOOM2.WAD", "IWAD");
    server.kob.StartInShell(AsAService(std::string(runner) + " --serve"));
    ASSERT_TRUE(WaitForSaid(server, "until kob is ended")) << server.kob.ReadFile("out.txt");
    ASSERT_TRUE(WaitUntil([&] { return Running(NewestRelay(server)); }, "the relay")) << Said(server);
    // The relay runs under the filter, with that /proc.
    const std::string proc = "/proc/" + std::to_string(NewestRelay(server));
    EXPECT_NE(ReadAll(proc + "/status").find("Seccomp:\t2\n"), std::string::npos);
    EXPECT_NE(ReadAll(proc + "/mountinfo").find("hidepid=invisible,subset=pid"), std::string::npos)
        << ReadAll(proc + "/mountinfo");
    if (dosBox) {
      ASSERT_TRUE(WaitUntil(
          [&] { return server.kob.ReadFile("KOBBOX.LOG").find("IPX: Connected to server") != std::string::npos; },
          "DOSBox's tunnel server"))
          << server.kob.ReadFile("KOBBOX.LOG") << Said(server);
    } else {
      const e2e::RunResult query = lan.Run(
          2,
          {"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + lists.Dir(), Installed("chocolate-doom"),
           "-iwad", e2e::lan::Freedoom2, "-query", e2e::SimulatedLan::Address(1) + ":2342"},
          20000);
      EXPECT_EQ(query.status, 0) << query.out << query.err;
    }
    const e2e::RunResult described = lan.Run(2, {"/bin/bash", "-c",
                                                 "exec 3<>/dev/tcp/" + e2e::SimulatedLan::Address(1) + "/" +
                                                     (dosBox ? "19901" : "2343") + " && echo DESCRIBE >&3 && cat <&3"});
    EXPECT_NE(described.out.find("GAME DOOM2"), std::string::npos) << described.out << described.err;
    struct stat written {};
    ASSERT_EQ(stat((server.kob.Dir() + "/KOBLAN.BAT").c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0600u);  // UMask=0077

    const pid_t relay = NewestRelay(server);
    server.kob.Signal(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Ended(server.kob); }, "kob's end")) << Said(server);
    EXPECT_EQ(server.kob.ReadFile("status.txt"), std::to_string(128 + SIGTERM) + "\n") << Said(server);
    EXPECT_FALSE(Running(relay));
    EXPECT_EQ(Said(server).find("Bad system call"), std::string::npos) << Said(server);
  }
}
