// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/address.h"
#include "net/peer.h"
#include "net/probes.h"
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/join_block.h"
#include "runner/runner.h"
#include "runner/tcp_host.h"
#include "runner/wait_for_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Host = LaunchRecord::Host;

// A resolver over a table: name -> dotted address.
auto Table(const std::map<std::string, std::string>& names) {
  return [names](const std::string& host, uint32_t& address, std::string& why) {
    const auto found = names.find(host);
    if (found == names.end()) {
      why = "Name or service not known";
      return false;
    }
    return ResolveIPv4(found->second, address, why);
  };
}

// The mask of blocked signals of each thread of this process but the
// calling one, as the kernel shows it.
std::vector<std::string> OtherThreadsBlocked() {
  std::vector<std::string> masks;
  const std::string self = std::to_string(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return masks;
  while (const dirent* task = readdir(tasks)) {
    const std::string id = task->d_name;
    if (id == "." || id == ".." || id == self) continue;
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) masks.push_back(line.substr(line.find_first_not_of(" \t", 7)));
  }
  closedir(tasks);
  return masks;
}

}  // namespace

TEST(TcpHost, EveryListOrderGivesTheSameHost) {
  const auto resolve = Table(
      {{"alpha.lan", "10.77.0.3"}, {"10.77.0.20", "10.77.0.20"}, {"gamma", "10.77.0.10"}, {"delta", "192.168.1.2"}});
  // The same three computers as three players' lists give them, each with
  // its own computer marked; numerically 10.77.0.3 < 10.77.0.10 < 10.77.0.20,
  // though not in text order.
  std::vector<Host> picked = {
      {0, "alpha.lan", false, "alpha"}, {1, "10.77.0.20", false, "beta"}, {2, "gamma", false, "gamma"}};
  std::sort(picked.begin(), picked.end(), [](const Host& a, const Host& b) { return a.name < b.name; });
  do {
    for (size_t own = 0; own < picked.size(); ++own) {
      std::vector<Host> list = picked;
      list[own].own = true;
      const TcpHosting hosting = ChooseTcpHost(list, resolve, {"10.77.0.3", "10.77.0.20", "10.77.0.10"});
      ASSERT_EQ(hosting.error, "");
      EXPECT_EQ(list[hosting.host].name, "alpha");
      EXPECT_EQ(DottedQuad(hosting.addresses[hosting.host]), "10.77.0.3");
      EXPECT_EQ(hosting.warning, "");
    }
  } while (std::next_permutation(picked.begin(), picked.end(),
                                 [](const Host& a, const Host& b) { return a.name < b.name; }));

  EXPECT_EQ(HostingComputer({0x0A4D0014, 0x0A4D0003, 0xC0A80102}), 1u);
  EXPECT_EQ(HostingComputer({0x0A4D0003, 0x0A4D0003}), 0u);  // the same address twice: the first
  EXPECT_EQ(HostingComputer({0xFFFFFFFF, 0x00000001}), 1u);  // unsigned, not signed
}

TEST(TcpHost, AnUnresolvablePickOrAForeignOwnAddress) {
  const auto resolve = Table({{"alpha", "10.77.0.1"}, {"beta", "10.77.0.2"}});
  TcpHosting hosting = ChooseTcpHost(
      {{0, "alpha", false, "alpha"}, {1, "gone.invalid", true, "mine"}, {2, "beta", false, "beta"}}, resolve, {});
  EXPECT_EQ(hosting.error, "cannot find the computer mine of KOB.LST at gone.invalid: Name or service not known");

  // A word from KOB.LST is shown in its safe form.
  hosting = ChooseTcpHost({{0, "bad\x1b", false, "x\x07y"}}, resolve, {});
  EXPECT_EQ(hosting.error, "cannot find the computer x?y of KOB.LST at bad?: Name or service not known");

  // This computer's KOB.LST address is none of its own: warned, not refused.
  hosting =
      ChooseTcpHost({{0, "alpha", true, "alpha"}, {1, "beta", false, "beta"}}, resolve, {"192.168.7.2", "127.0.0.1"});
  EXPECT_EQ(hosting.error, "");
  EXPECT_EQ(hosting.host, 0u);
  EXPECT_EQ(hosting.warning,
            "KOB.LST gives this computer (alpha) the address alpha (10.77.0.1), which is none of its own; "
            "the others may not reach it");

  EXPECT_EQ(ChooseTcpHost({}, resolve, {}).error, "the TCP/IP launch picked no computers");
}

TEST(HostBlock, SaysHowToJoin) {
  HostInfo ipx;
  ipx.game = "DOOM2";
  ipx.players = 3;
  ipx.link = "IPX";
  ipx.joinServes = true;
  ipx.addresses = {"10.77.0.1", "192.168.7.2", "127.0.0.1"};
  EXPECT_EQ(HostBlockText(ipx),
            "This computer hosts DOOM 2 for 3 players over IPX, on UDP port 2342.\n"
            "Its addresses: 10.77.0.1, 192.168.7.2, 127.0.0.1 (this computer only)\n"
            "The others type: kob --native --peer 10.77.0.1:2342\n"
            "             or: kob --native --peer 192.168.7.2:2342\n"
            "             or: kob --native --join   (on this network)\n"
            "They may start before this computer: their kob waits for it.\n");

  // Another port and engine family: the others must give both.
  HostInfo crispy = ipx;
  crispy.engine = "crispy";
  crispy.port = 23456;
  crispy.addresses = {"10.77.0.1"};
  crispy.game = "HERETIC";
  crispy.players = 2;
  crispy.link = "the serial cable";
  EXPECT_EQ(HostBlockText(crispy),
            "This computer hosts HERETIC for 2 players over the serial cable, on UDP port 23456.\n"
            "Its addresses: 10.77.0.1\n"
            "The others type: kob --native --engine crispy --peer 10.77.0.1:23456\n"
            "             or: kob --native --engine crispy --join   (on this network)\n"
            "They may start before this computer: their kob waits for it.\n");

  // DOSBox's serial link is TCP; --join does not serve it.
  HostInfo serial;
  serial.game = "DOOM";
  serial.players = 2;
  serial.link = "the serial cable";
  serial.runner = RunOptions::DosBox;
  serial.protocol = "TCP";
  serial.port = serial.defaultPort = 19900;
  serial.addresses = {"127.0.0.1"};  // no network: the loopback is all there is
  EXPECT_EQ(HostBlockText(serial),
            "This computer hosts DOOM for 2 players over the serial cable, on TCP port 19900.\n"
            "Its addresses: 127.0.0.1 (this computer only)\n"
            "The others type: kob --dosbox --peer 127.0.0.1:19900\n"
            "They may start before this computer: their kob waits for it.\n");

  // TCP/IP: the others come from their own KOB.LST; no address is guessed.
  HostInfo tcp;
  tcp.game = "HEXEN";
  tcp.players = 4;
  tcp.link = "TCP/IP";
  tcp.tcpip = true;
  EXPECT_EQ(HostBlockText(tcp),
            "This computer hosts HEXEN for 4 players over TCP/IP, on UDP port 2342.\n"
            "Its addresses: none found\n"
            "The others start kob --native, press F2 and pick the same computers.\n"
            "They may start before this computer: their kob waits for it.\n");

  // What a router reported comes first, with its lines.
  HostInfo mapped = ipx;
  mapped.addresses = {"192.168.7.2"};
  mapped.publicAddress = "81.2.69.1";
  mapped.publicPort = 40000;
  mapped.routerLines = {"The router forwards UDP 40000 to this computer until the game ends."};
  EXPECT_EQ(HostBlockText(mapped),
            "This computer hosts DOOM 2 for 3 players over IPX, on UDP port 2342.\n"
            "Its addresses: 192.168.7.2\n"
            "The router forwards UDP 40000 to this computer until the game ends.\n"
            "The others type: kob --native --peer 81.2.69.1:40000   (from the internet)\n"
            "             or: kob --native --peer 192.168.7.2:2342\n"
            "             or: kob --native --join   (on this network)\n"
            "They may start before this computer: their kob waits for it.\n");
  // The port asked for, granted: as the others would type it.
  mapped.publicPort = 2342;
  EXPECT_NE(HostBlockText(mapped).find("The others type: kob --native --peer 81.2.69.1   (from the internet)\n"),
            std::string::npos)
      << HostBlockText(mapped);
}

// The port of kob's description, or why there is none, goes into the
// block's first lines.
TEST(HostBlock, NamesTheDescriptionsPort) {
  HostInfo ipx;
  ipx.game = "DOOM2";
  ipx.players = 3;
  ipx.link = "IPX";
  ipx.addresses = {"10.77.0.1"};
  ipx.describePort = 2343;
  EXPECT_EQ(HostBlockText(ipx).substr(0, HostBlockText(ipx).find('\n') + 1),
            "This computer hosts DOOM 2 for 3 players over IPX, on UDP port 2342 and TCP port 2343 for kob's "
            "description of the game.\n");
  ipx.describePort = 0;
  ipx.describeNote = "kob cannot describe this game to the others (why): their kob cannot check it.";
  EXPECT_EQ(HostBlockText(ipx).substr(0, HostBlockText(ipx).find("Its addresses")),
            "This computer hosts DOOM 2 for 3 players over IPX, on UDP port 2342.\n" + ipx.describeNote + "\n");
}

TEST(HostBlock, ThePlayersLineCountsTheHostAndNamesTheOthers) {
  EXPECT_EQ(PlayersLine(1, 3, {}), "Players: 1 of 3");
  EXPECT_EQ(PlayersLine(2, 3, {{"beta", "10.77.0.2"}}), "Players: 2 of 3: beta 10.77.0.2");
  EXPECT_EQ(PlayersLine(3, 3, {{"beta", "10.77.0.2"}, {"gamma", "10.77.0.3"}}),
            "Players: 3 of 3: beta 10.77.0.2, gamma 10.77.0.3");
}

// The host's lines follow every seat that came or went, also once the
// game is full, each gone seat with why; and the game's beginning.
TEST(HostBlock, TheHostsSeatLinesFollowEveryChange) {
  const HeldSeat beta{"beta", "10.77.0.2", 1}, evil{"evil", "10.77.0.9", 2};
  SeatChange full;
  full.taken = 3;
  full.of = 3;
  full.seats = {beta, evil};
  full.came = {evil};
  EXPECT_EQ(HostSeatLines(full), std::vector<std::string>{"Players: 3 of 3: beta 10.77.0.2, evil 10.77.0.9"});
  SeatChange gone;
  gone.taken = 2;
  gone.of = 3;
  gone.seats = {beta};
  gone.went = {{evil, GoneSeat::GivenBack}};
  EXPECT_EQ(HostSeatLines(gone),
            (std::vector<std::string>{"evil 10.77.0.9 left (its seat was given back: its game did not join in time)",
                                      "Players: 2 of 3: beta 10.77.0.2"}));
  SeatChange begun;
  begun.taken = 3;
  begun.of = 3;
  begun.seats = {beta, evil};
  begun.begun = begun.begunNow = true;
  EXPECT_EQ(HostSeatLines(begun), std::vector<std::string>{"The game has begun: 3 players."});
  begun.begunNow = false;
  EXPECT_TRUE(HostSeatLines(begun).empty());
}

// The seats of a game whose engine counts its players are given back past
// the wait and the game's start, one unconfirmed seat an address; DOSBox's
// live by their lines alone.
TEST(HostBlock, TheSeatRulesFollowTheWaitAndWhetherTheEngineCounts) {
  RunOptions options;
  options.waitSeconds = 30;
  EXPECT_EQ(HostSeatRules(options, true).unconfirmedMilliseconds, (30 + GameStartSeconds) * 1000);
  EXPECT_EQ(HostSeatRules(options, true).unconfirmedPerAddress, 1);
  EXPECT_EQ(HostSeatRules(options, false).unconfirmedMilliseconds, 0);
  EXPECT_EQ(HostSeatRules(options, false).unconfirmedPerAddress, 0);
}

TEST(HostBlock, TheLastPortLeavesNoneForTheDescription) {
  RunOptions options;
  options.runner = RunOptions::Native;
  options.port = 65534;
  EXPECT_EQ(DescriptionPortRefusal(options), "");
  options.port = 65535;
  EXPECT_EQ(DescriptionPortRefusal(options),
            "--port 65535 leaves no port for kob's description of the game (the next one): host on 65534 or below");
}

TEST(IpxProbe, TheRegistrationAndWhichRepliesCount) {
  const std::vector<unsigned char> packet = IpxRegistration();
  const std::vector<unsigned char> want = {0xFF, 0xFF, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0,    0,    2, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(packet, want);

  // DOSBox 0.74's reply to a client at 127.0.0.1:39618 from its server on 19900.
  const std::vector<unsigned char> reply = {0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x56, 0,    0,    0,    0,
                                            0x7F, 0,    0,    1,    0x9A, 0xC2, 0x00, 0x02, 0,    0,
                                            0,    1,    0,    0,    0,    0,    0x4D, 0xBC, 0x00, 0x02};
  EXPECT_TRUE(IsIpxRegistrationReply(reply.data(), reply.size()));
  struct Broken {
    const char* what;
    size_t at;
    unsigned char value;
  } broken[] = {{"checksum", 0, 0x00},         {"length", 3, 0x1F},
                {"length high byte", 2, 0x01}, {"destination socket", 17, 0x03},
                {"source socket", 29, 0x01},   {"source socket high", 28, 0x40}};
  for (const Broken& b : broken) {
    std::vector<unsigned char> bad = reply;
    bad[b.at] = b.value;
    EXPECT_FALSE(IsIpxRegistrationReply(bad.data(), bad.size())) << b.what;
  }
  EXPECT_FALSE(IsIpxRegistrationReply(reply.data(), 29));
  std::vector<unsigned char> longer = reply;
  longer.push_back(0);
  EXPECT_FALSE(IsIpxRegistrationReply(longer.data(), longer.size()));
  EXPECT_FALSE(IsIpxRegistrationReply(nullptr, 0));
}

TEST(Wait, TheBoundAndTheAnswers) {
  EXPECT_EQ(ParseWaitSeconds("120"), 120);
  EXPECT_EQ(ParseWaitSeconds("1"), 1);
  EXPECT_EQ(ParseWaitSeconds("86400"), 86400);
  for (const char* bad : {"0", "", "86401", "-5", "5s", "99999", "1e3"}) EXPECT_EQ(ParseWaitSeconds(bad), 0) << bad;

  struct Case {
    const char* name;
    std::vector<Answer> answers;  // the last one repeats
    int seconds;
    int status;
    int asked;  // at least
    std::string out, err;
  } cases[] = {
      {"there at once: no line", {Answer::Yes}, 5, 0, 1, "", ""},
      {"there on the third try",
       {Answer::No, Answer::No, Answer::Yes},
       30,
       0,
       3,
       "Waiting for the game at h:1 ... (Ctrl-C to stop)\n",
       ""},
      {"never there",
       {Answer::No},
       1,
       1,
       2,
       "Waiting for the game at h:1 ... (Ctrl-C to stop)\n",
       "kob: the game at h:1 did not answer in 1 s (see --wait)\n"},
      {"Ctrl-C while asking",
       {Answer::No, Answer::Stopped},
       30,
       130,
       2,
       "Waiting for the game at h:1 ... (Ctrl-C to stop)\n",
       "kob: stopped waiting for the game at h:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t asked = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = WaitForGame("the game at h:1", c.seconds, [&] {
      const Answer a = c.answers[std::min(asked, c.answers.size() - 1)];
      ++asked;
      return a;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_GE(asked, static_cast<size_t>(c.asked));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST(Wait, TheWaitingLinesThreadTakesNoSignal) {
  // On a terminal the line is redrawn by a thread of its own; a signal for
  // kob that went to it would never wake the wait for the program (Ctrl-Z
  // during an engine's query left the terminal hung).
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  // As kob starts from a shell: nothing blocked (the test runner may have
  // passed on a mask of its own).
  sigset_t none, before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  std::vector<std::string> masks;
  WaitForGame("the game at h:1", 5, [&] {
    // A new thread runs with every signal blocked until it has set the mask
    // it inherits; give it the moment it needs.
    usleep(100 * 1000);
    masks = OtherThreadsBlocked();
    return Answer::Yes;
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);
  close(master);
  ASSERT_FALSE(masks.empty()) << "no thread of the waiting line";
  for (const std::string& mask : masks) {
    const unsigned long long blocked = std::stoull(mask, nullptr, 16);
    for (int sig : {SIGCHLD, SIGTERM, SIGHUP, SIGCONT, SIGINT, SIGQUIT, SIGTSTP, SIGWINCH})
      EXPECT_TRUE(blocked & (1ULL << (sig - 1))) << "a thread takes signal " << sig << ": " << mask;
  }
}
