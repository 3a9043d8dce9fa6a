// SPDX-License-Identifier: GPL-2.0-or-later
// The game's description: its text written and read back, what the reader
// refuses, and the host's server and the joiner's questions on loopback
// alone (127.0.0.1, a free port per test).
#include "net/description.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/handle.h"
#include "net/address.h"
#include "net/description_service.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;
const std::string Sha1A(40, 'a'), Sha1B = "0123456789abcdef0123456789abcdef01234567";

GameDescription Sample() {
  GameDescription d;
  d.runner = GameDescription::Native;
  d.family = GameDescription::Crispy;
  d.game = "DOOM2";
  d.connection = GameDescription::IPX;
  d.players = 3;
  d.taken = 1;
  d.map = 7;
  d.skill = 4;
  d.timer = 10;
  d.deathmatch = true;
  d.iwad = {"DOOM2.WAD", 14604584, Sha1A};
  d.wads = {{"STATION.WAD", 1234, Sha1B}, {"CASTLE.WAD", 0, Sha1A}};
  d.port = 2342;
  d.hostName = "alpha";
  return d;
}

// The sample's text with one line replaced (or, with an empty new line, left out).
std::string With(const std::string& key, const std::string& line) {
  std::string text = DescriptionText(Sample());
  const size_t at = text.find("\n" + key + " ");
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + (line.empty() ? "" : line + "\n") + text.substr(end + 1);
}

std::string DosBoxOverTheModem() {
  GameDescription d = Sample();
  d.runner = GameDescription::DosBox;
  d.family = GameDescription::NoFamily;
  d.connection = GameDescription::Modem;
  d.players = 2;
  return DescriptionText(d);
}

TEST(Description, TheTextReadsBackAsWritten) {
  EXPECT_EQ(DescriptionText(Sample()),
            "KOB-GAME 1\nRUNNER native\nENGINE crispy\nGAME DOOM2\nCONNECTION ipx\nPLAYERS 3\nTAKEN 1\n"
            "EPISODE 0\nMAP 7\nSKILL 4\nTIMER 10\nRESPAWN 0\nNOMONSTERS 0\nDEATHMATCH 1\nALTDEATH 0\n"
            "IWAD DOOM2.WAD 14604584 " +
                Sha1A + "\nFREEDOOM 0\nWAD STATION.WAD 1234 " + Sha1B + "\nWAD CASTLE.WAD 0 " + Sha1A +
                "\nPORT 2342\nHOST alpha\nEND\n");
  GameDescription dosbox = Sample();
  dosbox.runner = GameDescription::DosBox;
  dosbox.family = GameDescription::NoFamily;
  dosbox.connection = GameDescription::Serial;
  dosbox.players = 2;
  dosbox.game = "HERETIC";
  dosbox.episode = 2;
  dosbox.skill.reset();
  dosbox.turbo = 250;
  dosbox.hostName.clear();
  dosbox.wads.clear();
  for (const GameDescription& d : {Sample(), dosbox}) {
    GameDescription read;
    std::string why;
    ASSERT_TRUE(ParseDescription(DescriptionText(d), read, why)) << why;
    EXPECT_EQ(read, d);
  }
}

TEST(Description, WhatTheReaderTakesAndIgnores) {
  GameDescription read;
  std::string why;
  // A later version's keys are ignored, and so is their value.
  std::string text = DescriptionText(Sample());
  text.insert(text.find("PORT"), "COLOUR \x1b[31mred\nWAD-EXTRA whatever\n");
  ASSERT_TRUE(ParseDescription(text, read, why)) << why;
  EXPECT_EQ(read, Sample());
  // Names and digests in either case; kept in one.
  ASSERT_TRUE(ParseDescription(With("IWAD", "IWAD doom2.wad 14604584 " + std::string(40, 'A')), read, why)) << why;
  EXPECT_EQ(read.iwad, (DescribedFile{"DOOM2.WAD", 14604584, Sha1A}));
}

TEST(Description, TheReaderRefusesWhatCannotBe) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;  // a part of the reason
  } cases[] = {
      {"nothing", "", "cut short"},
      {"no END", DescriptionText(Sample()).substr(0, DescriptionText(Sample()).size() - 4), "cut short"},
      {"no line end at the end", DescriptionText(Sample()) + "END", "cut short"},
      {"a CR LF text", With("MAP", "MAP 7\r"), "MAP"},
      {"another version", "KOB-GAME 2\n" + DescriptionText(Sample()).substr(11), "version 2"},
      {"no description", "HTTP/1.0 200 OK\nEND\n", "no description"},
      {"too long", With("PORT", "PORT 2342\nX " + std::string(LongestDescription, 'x')), "longer than 16384"},
      {"a key twice", With("MAP", "MAP 7\nMAP 8"), "MAP a second time"},
      {"a required key missing", With("PLAYERS", ""), "no PLAYERS"},
      {"another game", With("GAME", "GAME QUAKE"), "GAME QUAKE"},
      {"a game in lower case", With("GAME", "GAME doom2"), "GAME"},
      {"five players", With("PLAYERS", "PLAYERS 5"), "PLAYERS"},
      {"three over the serial cable", With("CONNECTION", "CONNECTION serial"), "PLAYERS 3"},
      {"more taken than there are", With("TAKEN", "TAKEN 4"), "TAKEN 4"},
      {"no seat taken", With("TAKEN", "TAKEN 0"), "TAKEN 0"},
      {"an episode for DOOM 2", With("EPISODE", "EPISODE 1"), "EPISODE 1"},
      {"map 100", With("MAP", "MAP 100"), "MAP"},
      {"a leading zero", With("MAP", "MAP 07"), "MAP"},
      {"a sign", With("MAP", "MAP +7"), "MAP"},
      {"skill 10", With("SKILL", "SKILL 10"), "SKILL"},
      {"a flag of 2", With("RESPAWN", "RESPAWN 2"), "RESPAWN"},
      {"a path for a WAD", With("WAD", "WAD ../../etc/passwd 1 " + Sha1A), "WAD"},
      {"a DOS path for a WAD", With("WAD", "WAD C:\\WADS\\X.WAD 1 " + Sha1A), "WAD"},
      {"an option for a WAD", With("WAD", "WAD -IWAD.WAD 1 " + Sha1A), "WAD"},
      {"a long name", With("WAD", "WAD STATIONS1.WAD 1 " + Sha1A), "WAD"},
      {"a short digest", With("WAD", "WAD X.WAD 1 " + Sha1A.substr(1)), "WAD"},
      {"no hex digest", With("WAD", "WAD X.WAD 1 " + std::string(40, 'g')), "WAD"},
      {"a WAD of 4 GiB", With("WAD", "WAD X.WAD 4294967296 " + Sha1A), "WAD"},
      {"a field too many", With("IWAD", "IWAD DOOM2.WAD 1 " + Sha1A + " -x"), "IWAD"},
      {"port 65535", With("PORT", "PORT 65535"), "PORT"},
      {"a host with a blank", With("HOST", "HOST alpha -c rm"), "HOST alpha -c rm"},
      {"a host with a control", With("HOST", "HOST al\x1bpha"), "HOST al?pha"},
      {"DOSBox over the modem", DosBoxOverTheModem(), "CONNECTION"},
      {"DOSBox with an engine", With("RUNNER", "RUNNER dosbox"), "ENGINE"},
      {"another runner", With("RUNNER", "RUNNER wine"), "RUNNER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDescription read = Sample();
    read.map = 31;
    std::string why;
    EXPECT_FALSE(ParseDescription(c.text, read, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(read.map, 31);  // left as it was
    for (unsigned char ch : why) EXPECT_TRUE(ch >= 32 && ch != 127) << why;
  }
  // Too many WAD files.
  GameDescription many = Sample();
  many.wads.assign(MostDescribedWads + 1, {"X.WAD", 1, Sha1A});
  std::string why;
  EXPECT_FALSE(CheckDescription(many, why));
  GameDescription read;
  EXPECT_FALSE(ParseDescription(DescriptionText(many), read, why));
}

TEST(Description, SeatAnswers) {
  struct Case {
    const char* line;
    bool ok;
    SeatAnswer answer;
  } cases[] = {
      {"OK 2 3", true, {true, 2, 3}},
      {"FULL 3 3", true, {false, 3, 3}},
      {"OK 1 2", true, {true, 1, 2}},
      {"OK 4 3", false, {}},
      {"OK 0 3", false, {}},
      {"OK 2 5", false, {}},
      {"OK 2 3 x", false, {}},
      {"ok 2 3", false, {}},
      {"OK 2", false, {}},
      {"", false, {}},
      {"OK  2 3", false, {}},
      {"FULL 3 3\r", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SeatAnswer answer{true, 9, 9};
    EXPECT_EQ(ParseSeatAnswer(c.line, answer), c.ok);
    if (c.ok) {
      EXPECT_EQ(answer.granted, c.answer.granted);
      EXPECT_EQ(answer.taken, c.answer.taken);
      EXPECT_EQ(answer.of, c.answer.of);
      EXPECT_EQ(SeatAnswerText(answer), std::string(c.line) + "\n");
    }
  }
}

// ---- On loopback

UniqueFd ConnectTo(int port) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in to = SocketAddress(Loopback, port);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fd.Reset();
  return fd;
}

// Reads until the peer closes, or the wait ends; false at the wait's end.
bool ReadToEnd(int fd, std::string& got, int waitMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char bytes[4096];
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    if (n <= 0) return true;
    got.append(bytes, static_cast<size_t>(n));
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& ready, int waitMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!ready())
    if (std::chrono::steady_clock::now() >= until)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

// A server of the sample, with what it told of its seats.
struct Served {
  Served()
      : server(Sample(), [this](int taken, int of, const std::vector<HeldSeat>& seats) {
          std::lock_guard<std::mutex> lock(mutex);
          std::string line = std::to_string(taken) + "/" + std::to_string(of);
          for (const HeldSeat& seat : seats) line += " " + seat.name + "@" + seat.address;
          told.push_back(line);
        }) {
    std::string why;
    started = server.Start(0, why);
  }
  std::vector<std::string> Told() {
    std::lock_guard<std::mutex> lock(mutex);
    return told;
  }
  std::mutex mutex;
  std::vector<std::string> told;
  DescriptionServer server;
  bool started = false;
};

TEST(DescriptionService, ItDescribesAndCountsTheSeatsClaimed) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  DescribeResult asked = AskDescription(Loopback, port);
  ASSERT_EQ(asked.outcome, DescribeResult::Described) << asked.why;
  EXPECT_EQ(asked.description, Sample());

  SeatClaim beta = SeatClaim::Ask(Loopback, port, "beta");
  ASSERT_EQ(beta.outcome, SeatClaim::Granted) << beta.why;
  EXPECT_EQ(beta.answer.taken, 2);
  EXPECT_EQ(beta.answer.of, 3);
  SeatClaim gamma = SeatClaim::Ask(Loopback, port, "gamma");
  ASSERT_EQ(gamma.outcome, SeatClaim::Granted);
  EXPECT_EQ(AskDescription(Loopback, port).description.taken, 3);
  SeatClaim delta = SeatClaim::Ask(Loopback, port, "delta");
  EXPECT_EQ(delta.outcome, SeatClaim::Full);
  EXPECT_EQ(delta.answer.taken, 3);
  EXPECT_EQ(delta.answer.of, 3);

  // A seat goes with its connection; a claim that is no host word gets nothing.
  beta.Release();
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().size() == 1; }));
  EXPECT_EQ(SeatClaim::Ask(Loopback, port, "-rf /").outcome, SeatClaim::Failed);
  EXPECT_EQ(served.server.Seats().size(), 1u);
  EXPECT_EQ(served.Told(), (std::vector<std::string>{"2/3 beta@127.0.0.1", "3/3 beta@127.0.0.1 gamma@127.0.0.1",
                                                     "2/3 gamma@127.0.0.1"}));
  // Stop closes the seats it holds.
  served.server.Stop();
  UniqueFd held = ConnectTo(port);
  EXPECT_FALSE(held.IsOpen());
}

// A relay's server: no seat of its own, and its game runs only until its
// last player has gone, so that the next group can take it.
TEST(DescriptionService, ARelaysGameIsFreeAgainOnceItsLastSeatIsGivenBack) {
  GameDescription relay = Sample();
  relay.relay = true;
  relay.players = 2;
  relay.taken = 0;
  DescriptionServer server(relay, nullptr);
  std::string why;
  ASSERT_TRUE(server.Start(0, why)) << why;
  const int port = server.Port();
  EXPECT_EQ(AskDescription(Loopback, port).description.taken, 0);
  SeatClaim beta = SeatClaim::Ask(Loopback, port, "beta");
  ASSERT_EQ(beta.outcome, SeatClaim::Granted) << beta.why;
  EXPECT_EQ(beta.answer.taken, 1);
  SeatClaim gamma = SeatClaim::Ask(Loopback, port, "gamma");
  ASSERT_EQ(gamma.outcome, SeatClaim::Granted);
  EXPECT_TRUE(AskDescription(Loopback, port).description.running);
  beta.Release();
  ASSERT_TRUE(WaitUntil([&] { return server.Seats().size() == 1; }));
  EXPECT_TRUE(AskDescription(Loopback, port).description.running);  // one player still plays
  gamma.Release();
  ASSERT_TRUE(WaitUntil([&] { return server.Seats().empty(); }));
  const DescribeResult free = AskDescription(Loopback, port);
  EXPECT_FALSE(free.description.running);
  EXPECT_EQ(free.description.taken, 0);
}

TEST(DescriptionService, NoSlowOrEndlessPeerHoldsTheServer) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  // More silent peers than it serves at once: the others wait in the queue
  // until the silent ones are closed at their bound.
  std::vector<UniqueFd> silent;
  for (size_t i = 0; i < MostPendingConnections + 2; ++i) silent.push_back(ConnectTo(port));
  UniqueFd endless = ConnectTo(port);
  const std::string line(100000, 'A');
  send(endless.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  DescribeResult asked = AskDescription(Loopback, port, 8000);
  EXPECT_EQ(asked.outcome, DescribeResult::Described) << asked.why;
  for (UniqueFd& peer : silent) {
    std::string got;
    EXPECT_TRUE(ReadToEnd(peer.Get(), got)) << "a silent peer was kept";
    EXPECT_EQ(got, "");
  }
  std::string got;
  EXPECT_TRUE(ReadToEnd(endless.Get(), got)) << "an endless request was kept";
  EXPECT_EQ(got, "");
  // Neither an unknown request nor what follows a request gets anything.
  UniqueFd other = ConnectTo(port);
  send(other.Get(), "HELLO\n", 6, MSG_NOSIGNAL);
  got.clear();
  EXPECT_TRUE(ReadToEnd(other.Get(), got));
  EXPECT_EQ(got, "");
}

// A server of the test's own: accepts one connection and hands it to `serve`.
class OneShot {
 public:
  explicit OneShot(std::function<void(int)> serve) {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = SocketAddress(Loopback, 0);
    socklen_t size = sizeof at;
    bind(listener_.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener_.Get(), 4);
    getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, serve] {
      UniqueFd fd(accept(listener_.Get(), nullptr, nullptr));
      if (fd.IsOpen()) serve(fd.Get());
    });
  }
  ~OneShot() {
    shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

TEST(DescriptionService, TheJoinersQuestionIsBoundedAndChecked) {
  {
    // Nothing listens: no kob describes a game there.
    int port = 0;
    {
      OneShot gone([](int) {});
      port = gone.Port();
    }
    EXPECT_EQ(AskDescription(Loopback, port).outcome, DescribeResult::Refused);
  }
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    DescribeResult::Outcome outcome;
  } cases[] = {
      {"a description",
       [](int fd) {
         char request[9];
         recv(fd, request, sizeof request, MSG_WAITALL);
         const std::string text = DescriptionText(Sample());
         send(fd, text.data(), text.size(), 0);
       },
       DescribeResult::Described},
      {"another protocol", [](int fd) { send(fd, "SSH-2.0-OpenSSH\r\n", 17, 0); }, DescribeResult::Garbled},
      {"an endless answer",
       [](int fd) {
         const std::string block(4096, 'x');
         while (send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
         }
       },
       DescribeResult::Garbled},
      {"a silent host",
       [](int fd) {
         char byte;
         recv(fd, &byte, 1, 0);
         std::this_thread::sleep_for(std::chrono::milliseconds(800));
       },
       DescribeResult::Garbled},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShot host(c.serve);
    const DescribeResult asked = AskDescription(Loopback, host.Port(), 500);
    EXPECT_EQ(asked.outcome, c.outcome) << asked.why;
  }
  OneShot garbled([](int fd) { send(fd, "OK 9 3\n", 7, 0); });
  EXPECT_EQ(SeatClaim::Ask(Loopback, garbled.Port(), "beta").outcome, SeatClaim::Failed);
}

}  // namespace
