// SPDX-License-Identifier: GPL-2.0-or-later
// The game's description: its text written and read back, what the reader
// refuses, and the host's server and the joiner's questions on loopback
// alone (127.0.0.1, a free port per test).
#include "net/description.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
#include "net/one_shot.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;
// Both are 40 hex digits long, the length of a SHA-1 digest in text, so a test that needs a bad
// digest derives it from one of these or spells its own.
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
  // The line end before the key and the blank after it make this match a whole key: WAD finds
  // neither IWAD nor WAD-EXTRA. The first line of the text has no line end before it, so it can't
  // be replaced this way. Of several lines with one key, the first is taken.
  const size_t at = text.find("\n" + key + " ");
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  // The part before keeps its line end and the part after starts past the old line's own, so an
  // empty replacement leaves no blank line. The replacement may hold several lines, as "MAP 7\nMAP
  // 8" does to repeat a key.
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
  // The lines go in just before the PORT line. One value holds an escape byte and one key begins
  // like WAD, so neither the content of an unknown line nor a shared prefix may stop the reader.
  text.insert(text.find("PORT"), "COLOUR \x1b[31mred\nWAD-EXTRA whatever\n");
  ASSERT_TRUE(ParseDescription(text, read, why)) << why;
  EXPECT_EQ(read, Sample());
  // Names and digests in either case; kept in one.
  ASSERT_TRUE(ParseDescription(With("IWAD", "IWAD doom2.wad 14604584 " + std::string(40, 'A')), read, why)) << why;
  // The name comes back in upper case and the digest in lower case, so descriptions that differ
  // only in case compare equal.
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
      {"an engine neither up nor down", With("PORT", "PORT 2342\nENGINEUP 2"), "ENGINEUP"},
      {"more in the game than play", With("PORT", "PORT 2342\nENGINEUP 1\nINGAME 4"), "INGAME 4"},
      {"players in an engine that is down", With("PORT", "PORT 2342\nENGINEUP 0\nINGAME 1"), "INGAME 1"},
      {"players in an engine untold", With("PORT", "PORT 2342\nINGAME 1"), "INGAME 1"},
      {"five in the game", With("PORT", "PORT 2342\nENGINEUP 1\nINGAME 5"), "INGAME"},
      {"a line of no version", With("PORT", "PORT 2342\nLINE 1000"), "LINE"},
      {"the line twice", With("PORT", "PORT 2342\nLINE 1\nLINE 1"), "LINE a second time"},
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

// The engine's status and the seat's line: written only when there is
// something to say, so that an older host's text reads as before, and read
// back as written; an older kob skips the keys as it skips any it does not know.
TEST(Description, TheEnginesStatusAndTheLineReadBack) {
  GameDescription up = Sample();
  up.engine = GameDescription::Up;
  up.inGame = 2;
  up.line = SeatLineVersion;
  GameDescription down = Sample();
  down.engine = GameDescription::Down;
  GameDescription later = Sample();
  later.line = 7;  // a later version's line: this kob speaks its first part
  for (const GameDescription& d : {up, down, later}) {
    GameDescription read;
    std::string why;
    ASSERT_TRUE(ParseDescription(DescriptionText(d), read, why)) << why;
    EXPECT_EQ(read, d);
  }
  EXPECT_NE(DescriptionText(up).find("\nENGINEUP 1\nINGAME 2\nLINE 1\nEND\n"), std::string::npos);
  EXPECT_NE(DescriptionText(down).find("\nENGINEUP 0\nEND\n"), std::string::npos);
  EXPECT_EQ(DescriptionText(Sample()).find("ENGINEUP"), std::string::npos);
}

TEST(Description, RequestsAndLineNews) {
  struct Case {
    const char* line;
    bool ok;
    SeatRequest request;
  } cases[] = {
      {"DESCRIBE", true, {SeatRequest::Describe, ""}},
      {"CLAIM beta", true, {SeatRequest::Claim, "beta"}},
      {"DESCRIBE+CLAIM beta", true, {SeatRequest::DescribeAndClaim, "beta"}},
      {"DESCRIBE+CLAIM", false, {}},
      {"DESCRIBE+CLAIM ", false, {}},
      {"DESCRIBE+CLAIM -rf /", false, {}},
      {"DESCRIBE+CLAIM be\x1bta", false, {}},
      {"DESCRIBE beta", false, {}},
      {"describe", false, {}},
      {"CLAIM  beta", false, {}},
      {"DESCRIBE\r", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SeatRequest request;
    ASSERT_EQ(ParseSeatRequest(c.line, request), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(request.kind, c.request.kind);
    EXPECT_EQ(request.name, c.request.name);
    EXPECT_EQ(SeatRequestText(request), std::string(c.line) + "\n");
  }
  EXPECT_EQ(ParseLineNews("BEGUN"), LineNews::Begun);
  EXPECT_EQ(ParseLineNews("RESTART"), LineNews::ServerRestarted);
  for (const char* other : {"", "begun", "BEGUN ", "GONE", "RESTART\r"})
    EXPECT_EQ(ParseLineNews(other), LineNews::Nothing);
  EXPECT_EQ(LineNewsText(LineNews::Begun), "BEGUN\n");
  EXPECT_EQ(LineNewsText(LineNews::ServerRestarted), "RESTART\n");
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
      {"BUSY 2 4", true, {false, 2, 4, true}},
      {"BUSY 0 4", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SeatAnswer answer{true, 9, 9};
    EXPECT_EQ(ParseSeatAnswer(c.line, answer), c.ok);
    if (c.ok) {
      EXPECT_EQ(answer.granted, c.answer.granted);
      EXPECT_EQ(answer.taken, c.answer.taken);
      EXPECT_EQ(answer.of, c.answer.of);
      EXPECT_EQ(answer.busy, c.answer.busy);
      EXPECT_EQ(SeatAnswerText(answer), std::string(c.line) + "\n");
    }
  }
}

// ---- On loopback

UniqueFd ConnectTo(int port) {
  // Gives back a closed descriptor when the connection fails, so callers test IsOpen instead of an
  // error code.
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
    // Waits in slices of 50 ms so that the deadline is looked at again even if the peer stays
    // silent.
    if (poll(&ready, 1, 50) <= 0) continue;
    char bytes[4096];
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    // An error counts as closed, like an orderly end. A peer that closes with input still unread
    // may reset the connection, and the endless request below can end that way. Bytes are appended
    // to the caller's string, which must be cleared before it is used again.
    if (n <= 0) return true;
    got.append(bytes, static_cast<size_t>(n));
  }
  return false;
}

// For changes made on the server's side at a moment the test can't know, such as a seat given
// back. The condition is tried before the clock, so one that already holds succeeds with any wait.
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
  explicit Served(const GameDescription& game = Sample(), SeatRules rules = {})
      : server(
            game,
            [this](const SeatChange& change) {
              std::lock_guard<std::mutex> lock(mutex);
              std::string line = std::to_string(change.taken) + "/" + std::to_string(change.of);
              for (const HeldSeat& seat : change.seats) line += " " + seat.name + "@" + seat.address;
              told.push_back(line);
              changes.push_back(change);
            },
            rules) {
    std::string why;
    started = server.Start(0, why);
  }
  std::vector<std::string> Told() {
    std::lock_guard<std::mutex> lock(mutex);
    return told;
  }
  std::vector<SeatChange> Changes() {
    std::lock_guard<std::mutex> lock(mutex);
    return changes;
  }
  // The seats given back so far, as NAME@ADDRESS:WHY.
  std::vector<std::string> Gone() {
    static const char* const whys[] = {"left", "line gone", "given back", "restarted"};
    std::vector<std::string> gone;
    for (const SeatChange& change : Changes())
      for (const GoneSeat& seat : change.went)
        gone.push_back(seat.seat.name + "@" + seat.seat.address + ":" + whys[seat.why]);
    return gone;
  }
  std::mutex mutex;
  std::vector<std::string> told;
  std::vector<SeatChange> changes;
  DescriptionServer server;
  bool started = false;
};

TEST(DescriptionService, ItDescribesAndCountsTheSeatsClaimed) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  DescribeResult asked = AskDescription(Loopback, port);
  ASSERT_EQ(asked.outcome, DescribeResult::Described) << asked.why;
  GameDescription described = Sample();
  described.line = SeatLineVersion;
  EXPECT_EQ(asked.description, described);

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

// A relay's server: no seat of its own; its game begins by the server's
// count alone, and a fresh start of the server closes every seat.
TEST(DescriptionService, ARelaysGameBeginsByItsCountAndEndsWithItsServer) {
  GameDescription relay = Sample();
  relay.relay = true;
  relay.players = 2;
  relay.taken = 0;
  Served served(relay);
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  EXPECT_EQ(AskDescription(Loopback, port).description.taken, 0);
  SeatTaking beta = DescribeAndClaim(Loopback, port, "beta");
  ASSERT_EQ(beta.seat.outcome, SeatClaim::Granted) << beta.seat.why;
  EXPECT_EQ(beta.seat.answer.taken, 1);
  SeatClaim gamma = SeatClaim::Ask(Loopback, port, "gamma");  // an older kob's claim
  ASSERT_EQ(gamma.outcome, SeatClaim::Granted);
  // Every seat taken is no game begun; the server's count is.
  DescribeResult full = AskDescription(Loopback, port);
  EXPECT_EQ(full.description.taken, 2);
  EXPECT_FALSE(full.description.running);
  EXPECT_EQ(full.description.engine, GameDescription::Untold);
  served.server.SetEngineStatus(true, 1);
  ASSERT_TRUE(WaitUntil([&] { return AskDescription(Loopback, port).description.engine == GameDescription::Up; }));
  EXPECT_FALSE(AskDescription(Loopback, port).description.running);
  EXPECT_EQ(beta.seat.ReadNews(), LineNews::Nothing);
  served.server.SetEngineStatus(true, 2);
  ASSERT_TRUE(WaitUntil([&] { return AskDescription(Loopback, port).description.running; }));
  EXPECT_EQ(AskDescription(Loopback, port).description.inGame, 2);
  pollfd line = {beta.seat.LineFd(), POLLIN, 0};
  ASSERT_EQ(poll(&line, 1, 5000), 1);
  EXPECT_EQ(beta.seat.ReadNews(), LineNews::Begun);
  EXPECT_EQ(beta.seat.ReadNews(), LineNews::Nothing);
  // A game begun takes no one more.
  EXPECT_EQ(DescribeAndClaim(Loopback, port, "delta").seat.outcome, SeatClaim::Full);
  // The server starts afresh: the seat that hears news hears it, and every seat closes.
  served.server.ServerRestarted();
  ASSERT_EQ(poll(&line, 1, 5000), 1);
  EXPECT_EQ(beta.seat.ReadNews(), LineNews::ServerRestarted);
  ASSERT_TRUE(WaitUntil([&] { return beta.seat.ReadNews() == LineNews::LineGone; }));
  EXPECT_EQ(beta.seat.LineFd(), -1);
  std::string got;
  EXPECT_TRUE(ReadToEnd(gamma.LineFd(), got));
  EXPECT_EQ(got, "");  // an older kob hears no news, only the end
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().empty(); }));
  const DescribeResult fresh = AskDescription(Loopback, port);
  EXPECT_FALSE(fresh.description.running);
  EXPECT_EQ(fresh.description.taken, 0);
  EXPECT_EQ(fresh.description.engine, GameDescription::Untold);
  EXPECT_EQ(served.Gone(), (std::vector<std::string>{"beta@127.0.0.1:restarted", "gamma@127.0.0.1:restarted"}));
}

TEST(DescriptionService, NoSlowOrEndlessPeerHoldsTheServer) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  // More silent peers than it serves at once: the others wait in the queue
  // until the silent ones are closed at their bound.
  std::vector<UniqueFd> silent;
  // The descriptors are kept in the vector so that the connections stay open; closing them here
  // would free the server at once and prove nothing.
  for (size_t i = 0; i < MostPendingConnections + 2; ++i) silent.push_back(ConnectTo(port));
  UniqueFd endless = ConnectTo(port);
  const std::string line(100000, 'A');
  // The request has no line end. MSG_DONTWAIT keeps a full send buffer from blocking the test, and
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that ends
  // the process.
  send(endless.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // This question queues behind all the peers above, so it gets 8 seconds, enough for the server
  // to reach its bound on them.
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
       DescribeResult::TimedOut},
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

// ---- The seat rules and the attacks on them, on loopback addresses of
// the test's own (all of 127/8 is this computer's): a stranger's script
// speaks the protocol on raw sockets.

uint32_t LoopbackAddress(int a, int b) {
  return 0x7F000000u | static_cast<uint32_t>(a) << 8 | static_cast<uint32_t>(b);
}

UniqueFd ConnectFrom(uint32_t source, int port, bool blocking = true) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
  const sockaddr_in from = SocketAddress(source, 0), to = SocketAddress(Loopback, port);
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) fd.Reset();
  if (fd.IsOpen() && connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      (blocking || errno != EINPROGRESS))
    fd.Reset();
  return fd;
}

// A claim sent on fd: the seat answer's line after the description (for
// DESCRIBE+CLAIM) or alone, "" when the host closed first.
std::string Claim(int fd, const std::string& request) {
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const bool described = request.rfind("DESCRIBE+CLAIM ", 0) == 0;
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    const size_t from = described ? got.find("\nEND\n") : 0;
    const size_t end = from == std::string::npos ? from : got.find('\n', described ? from + 5 : 0);
    if (end != std::string::npos) return got.substr(described ? from + 5 : 0, end - (described ? from + 5 : 0));
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char byte;
    if (recv(fd, &byte, 1, 0) <= 0) return "";
    got += byte;
  }
  return "";
}

// Whether the host closed fd within the wait.
bool Closed(int fd, int waitMs = 5000) {
  std::string got;
  return ReadToEnd(fd, got, waitMs);
}

// Whether fd is still open at the other end now: nothing to read, no end.
bool StillOpen(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 0;
}

GameDescription FourPlayers() {
  GameDescription d = Sample();
  d.players = 4;
  return d;
}

// Rules 4 and 3: one seat not yet in the game an address; a seat the
// engine's count confirms frees the address for the next player behind it.
TEST(SeatRules, AnAddressHoldsOneSeatThatHasNotJoined) {
  Served served(FourPlayers(), {60000, 1});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  const uint32_t stranger = LoopbackAddress(0, 2), other = LoopbackAddress(0, 3);
  UniqueFd first = ConnectFrom(stranger, port), second = ConnectFrom(stranger, port),
           older = ConnectFrom(stranger, port);
  EXPECT_EQ(Claim(first.Get(), "DESCRIBE+CLAIM evil\n"), "OK 2 4");
  EXPECT_EQ(Claim(second.Get(), "DESCRIBE+CLAIM evil\n"), "BUSY 2 4");
  EXPECT_TRUE(Closed(second.Get()));
  EXPECT_EQ(Claim(older.Get(), "CLAIM evil\n"), "FULL 2 4");  // an older kob reads no BUSY
  EXPECT_TRUE(Closed(older.Get()));
  UniqueFd beta = ConnectFrom(other, port);
  EXPECT_EQ(Claim(beta.Get(), "DESCRIBE+CLAIM beta\n"), "OK 3 4");
  // The engine has the host and one player: the oldest seat is confirmed.
  served.server.SetEngineStatus(true, 2);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<HeldSeat> seats = served.server.Seats();
    return seats.size() == 2 && seats[0].confirmed && !seats[1].confirmed;
  }));
  UniqueFd third = ConnectFrom(stranger, port);
  EXPECT_EQ(Claim(third.Get(), "DESCRIBE+CLAIM gamma\n"), "OK 4 4");
  EXPECT_TRUE(StillOpen(first.Get()));
}

// The joiner's side of rule 4: BUSY is asked again within the wait, and
// granted once the seat before it is in the game.
TEST(SeatRules, ABusyClaimIsAskedAgainWithinTheWait) {
  Served served(FourPlayers(), {60000, 1});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  SeatTaking first = DescribeAndClaim(Loopback, port, "beta");
  ASSERT_EQ(first.seat.outcome, SeatClaim::Granted);
  SeatTaking busy = DescribeAndClaim(Loopback, port, "gamma", 1200);
  EXPECT_EQ(busy.seat.outcome, SeatClaim::Busy);
  EXPECT_GE(busy.asked, 2);
  EXPECT_EQ(busy.described.outcome, DescribeResult::Described);
  std::thread engine([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // beta's engine joins meanwhile
    served.server.SetEngineStatus(true, 2);
  });
  SeatTaking later = DescribeAndClaim(Loopback, port, "gamma", 5000);
  engine.join();
  EXPECT_EQ(later.seat.outcome, SeatClaim::Granted);
  EXPECT_GE(later.asked, 2);
}

// Rule 5: an unconfirmed seat past its bound is given back and the host's
// line told; the one the count confirms stays; when the count goes down,
// the seat confirmed last loses it, and its bound starts anew.
TEST(SeatRules, AnUnconfirmedSeatIsGivenBackAtItsBound) {
  Served served(FourPlayers(), {400, 1});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  UniqueFd player = ConnectFrom(LoopbackAddress(0, 2), port);
  EXPECT_EQ(Claim(player.Get(), "DESCRIBE+CLAIM beta\n"), "OK 2 4");
  UniqueFd stranger = ConnectFrom(LoopbackAddress(0, 3), port);
  EXPECT_EQ(Claim(stranger.Get(), "CLAIM evil\n"), "OK 3 4");
  served.server.SetEngineStatus(true, 2);
  EXPECT_TRUE(Closed(stranger.Get()));
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().size() == 1; }));
  EXPECT_EQ(served.server.Seats()[0].name, "beta");
  EXPECT_TRUE(StillOpen(player.Get()));
  // The line is told from the server's thread after the seat went.
  ASSERT_TRUE(WaitUntil([&] { return served.Gone().size() == 1; }));
  EXPECT_EQ(served.Gone(), std::vector<std::string>{"evil@127.0.0.3:given back"});
  ASSERT_TRUE(WaitUntil([&] { return served.Told().back() == "2/4 beta@127.0.0.2"; }));
  EXPECT_EQ(AskDescription(Loopback, port).description.taken, 2);
  // beta's engine leaves the game: its seat is unconfirmed, and goes at its bound.
  served.server.SetEngineStatus(true, 1);
  EXPECT_TRUE(Closed(player.Get()));
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().empty() && served.Gone().size() == 2; }));
  EXPECT_EQ(served.Gone(), (std::vector<std::string>{"evil@127.0.0.3:given back", "beta@127.0.0.2:given back"}));
  EXPECT_EQ(served.Told().back(), "1/4");
}

// Rule 6 against attack 2: every seat claimed and given back at once,
// over and over, never begins the game, and each time the line is told.
TEST(SeatRules, AClaimThatCameAndWentIsNoGameBegun) {
  GameDescription two = Sample();
  two.players = 2;
  Served served(two, {60000, 1});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  for (int i = 0; i < 5; ++i) {
    {
      UniqueFd evil = ConnectFrom(LoopbackAddress(0, 2), port);
      ASSERT_EQ(Claim(evil.Get(), "DESCRIBE+CLAIM evil\n"), "OK 2 2");
    }
    ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().empty(); }));
  }
  const DescribeResult after = AskDescription(Loopback, port);
  EXPECT_FALSE(after.description.running);
  EXPECT_EQ(after.description.taken, 1);
  EXPECT_EQ(served.Told().size(), 10u);
  EXPECT_EQ(served.Told().back(), "1/2");
}

// Rule 9 against attack 4: idle connections from one address and from
// many never keep a joiner's question out, nor close a held seat.
TEST(SeatRules, IdleConnectionsNeverShutTheDescription) {
  Served served(FourPlayers(), {60000, 1});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  UniqueFd seat = ConnectFrom(LoopbackAddress(0, 9), port);
  ASSERT_EQ(Claim(seat.Get(), "DESCRIBE+CLAIM beta\n"), "OK 2 4");
  std::vector<UniqueFd> one, many;
  for (int i = 0; i < 40; ++i) one.push_back(ConnectFrom(LoopbackAddress(0, 2), port));
  for (int i = 0; i < 100; ++i) many.push_back(ConnectFrom(LoopbackAddress(1, 1 + i), port));
  const DescribeResult asked = AskDescription(Loopback, port);
  EXPECT_EQ(asked.outcome, DescribeResult::Described) << asked.why;
  // The oldest idle ones went first: of one address, all but its last 8 at
  // once, and those for the many that came after them; of the many, the
  // oldest, until 64 were left, and one more for the question.
  for (UniqueFd& fd : one) EXPECT_TRUE(Closed(fd.Get(), 100));
  const size_t kept = MostPendingConnections - 1;
  for (size_t i = 0; i < many.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i + kept < many.size() ? Closed(many[i].Get(), 100) : StillOpen(many[i].Get()), true);
  }
  EXPECT_TRUE(StillOpen(seat.Get()));
  EXPECT_EQ(served.server.Seats().size(), 1u);
}

// Held: a burst of 3,000 connections leaves the description answered.
TEST(SeatRules, ABurstOfConnectionsLeavesTheDescriptionAnswered) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  std::vector<UniqueFd> burst;
  for (int i = 0; i < 3000; ++i) burst.push_back(ConnectFrom(LoopbackAddress(2 + i / 250, 1 + i % 250), port, false));
  int asked = 0;
  const DescribeResult answer = AskDescriptionWithin(Loopback, port, 10000, &asked);
  EXPECT_EQ(answer.outcome, DescribeResult::Described) << answer.why << " after " << asked;
}

// The seat's line, both ends: keepalive set, and an end that vanishes
// without a FIN or a RST is found gone. On loopback a socket closed in
// TCP repair mode vanishes so: it sends nothing, and the first keepalive
// probe meets no socket (which would be a pulled cable's silence on a LAN).
bool Vanish(UniqueFd& fd) {
  const int on = 1;
  if (setsockopt(fd.Get(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) return false;
  fd.Reset();
  return true;
}

TEST(SeatLine, TheHostFreesTheSeatOfAVanishedJoiner) {
  Served served(FourPlayers(), {});
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  UniqueFd gone = ConnectFrom(LoopbackAddress(0, 2), port), quiet = ConnectFrom(LoopbackAddress(0, 3), port);
  ASSERT_EQ(Claim(gone.Get(), "DESCRIBE+CLAIM beta\n"), "OK 2 4");
  ASSERT_EQ(Claim(quiet.Get(), "CLAIM gamma\n"), "OK 3 4");
  if (!Vanish(gone)) GTEST_SKIP() << "no TCP repair mode here (it needs CAP_NET_ADMIN)";
  // Without keepalive the host would wait for ever; with it, a few seconds.
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().size() == 1; }, 15000));
  EXPECT_EQ(served.Gone(), std::vector<std::string>{"beta@127.0.0.2:line gone"});
  // A joiner that reads nothing but whose computer answers keeps its seat.
  EXPECT_TRUE(StillOpen(quiet.Get()));
  EXPECT_EQ(served.server.Seats()[0].name, "gamma");
}

// A host of the test's own that answers each connection in turn.
class FakeHost {
 public:
  explicit FakeHost(std::function<void(int fd)> serve) {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = SocketAddress(Loopback, 0);
    socklen_t size = sizeof at;
    bind(listener_.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener_.Get(), 8);
    getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, serve] {
      for (;;) {
        UniqueFd fd(accept(listener_.Get(), nullptr, nullptr));
        if (!fd.IsOpen()) return;
        serve(fd.Get());
      }
    });
  }
  ~FakeHost() {
    shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// A request line read a byte at a time; "" at the end.
std::string RequestLine(int fd) {
  std::string line;
  char byte;
  while (recv(fd, &byte, 1, 0) == 1 && byte != '\n') line += byte;
  return line;
}

void WaitForTheEnd(int fd) {
  char byte;
  while (recv(fd, &byte, 1, 0) > 0) {
  }
}

TEST(SeatLine, TheJoinerFindsAVanishedHostGone) {
  FakeHost host([](int fd) {
    RequestLine(fd);
    const std::string answer = DescriptionText(Sample()) + "OK 2 3\n";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    UniqueFd line(dup(fd));
    if (!Vanish(line)) WaitForTheEnd(fd);
  });
  SeatTaking taking = DescribeAndClaim(Loopback, host.Port(), "beta");
  ASSERT_EQ(taking.seat.outcome, SeatClaim::Granted) << taking.seat.why;
  const int fd = taking.seat.LineFd();
  int value = 0;
  socklen_t size = sizeof value;
  for (const auto& [option, wanted] :
       {std::pair{TCP_KEEPIDLE, LineIdleSeconds}, std::pair{TCP_KEEPINTVL, LineProbeSeconds},
        std::pair{TCP_KEEPCNT, LineProbes}, std::pair{TCP_USER_TIMEOUT, LineUserTimeoutMilliseconds}}) {
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, option, &value, &size), 0);
    EXPECT_EQ(value, wanted) << option;
  }
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &size), 0);
  EXPECT_EQ(value, 1);
  // The runner's watch: poll the line, read what it says.
  pollfd line = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&line, 1, 15000), 1) << "the vanished host was not found gone";
  EXPECT_EQ(taking.seat.ReadNews(), LineNews::LineGone);
  EXPECT_FALSE(taking.seat.Held());
}

// The fallback: a host of today's protocol closes on the new word; the
// joiner asks again on two connections, each word as today's host knows it.
TEST(SeatLine, AnOlderHostIsAskedOnTwoConnections) {
  std::mutex mutex;
  std::vector<std::string> requests;
  FakeHost older([&](int fd) {
    const std::string request = RequestLine(fd);
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(request);
    }
    if (request == "DESCRIBE") {
      const std::string text = DescriptionText(Sample());
      send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    } else if (request == "CLAIM beta") {
      send(fd, "OK 2 3\n", 7, MSG_NOSIGNAL);
      WaitForTheEnd(fd);
    }
  });
  {
    SeatTaking taking = DescribeAndClaim(Loopback, older.Port(), "beta");
    EXPECT_TRUE(taking.olderHost);
    ASSERT_EQ(taking.described.outcome, DescribeResult::Described) << taking.described.why;
    EXPECT_EQ(taking.described.description, Sample());
    EXPECT_EQ(taking.seat.outcome, SeatClaim::Granted) << taking.seat.why;
    EXPECT_FALSE(taking.seat.HearsNews());
    EXPECT_EQ(taking.seat.ReadNews(), LineNews::Nothing);
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(requests, (std::vector<std::string>{"DESCRIBE+CLAIM beta", "DESCRIBE", "CLAIM beta"}));
}

// One connection with a host of this kob: the description, the seat, the line.
TEST(SeatLine, OneConnectionDescribesAndHoldsTheSeat) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  SeatTaking beta = DescribeAndClaim(Loopback, port, "beta");
  EXPECT_FALSE(beta.olderHost);
  EXPECT_EQ(beta.asked, 1);
  ASSERT_EQ(beta.described.outcome, DescribeResult::Described) << beta.described.why;
  EXPECT_EQ(beta.described.description.taken, 1);  // as it was before this claim
  EXPECT_EQ(beta.described.description.line, SeatLineVersion);
  ASSERT_EQ(beta.seat.outcome, SeatClaim::Granted) << beta.seat.why;
  EXPECT_EQ(beta.seat.answer.taken, 2);
  EXPECT_TRUE(beta.seat.HearsNews());
  EXPECT_EQ(served.server.Seats().size(), 1u);
  SeatTaking gamma = DescribeAndClaim(Loopback, port, "gamma");
  ASSERT_EQ(gamma.seat.outcome, SeatClaim::Granted);
  SeatTaking delta = DescribeAndClaim(Loopback, port, "delta");
  EXPECT_EQ(delta.described.outcome, DescribeResult::Described);
  EXPECT_EQ(delta.seat.outcome, SeatClaim::Full);
  EXPECT_EQ(delta.seat.answer.taken, 3);
  // A joiner that does not take the game gives the seat back at once.
  gamma.seat.Release();
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().size() == 1; }));
  EXPECT_EQ(served.Gone(), std::vector<std::string>{"gamma@127.0.0.1:left"});
  // A claim that is no host word gets no seat.
  EXPECT_EQ(DescribeAndClaim(Loopback, port, "-rf /").seat.outcome, SeatClaim::Failed);
  EXPECT_EQ(served.server.Seats().size(), 1u);
}

// Attack 10's source: two seats of one name and address are two seats,
// each told once as it came and once as it went.
TEST(SeatLine, TwoSeatsOfOneNameAndAddressStayTwo) {
  Served served;
  ASSERT_TRUE(served.started);
  const int port = served.server.Port();
  SeatTaking first = DescribeAndClaim(Loopback, port, "beta");
  SeatTaking second = DescribeAndClaim(Loopback, port, "beta");
  ASSERT_EQ(second.seat.outcome, SeatClaim::Granted);
  first.seat.Release();
  second.seat.Release();
  ASSERT_TRUE(WaitUntil([&] { return served.server.Seats().empty() && served.Gone().size() == 2; }));
  std::vector<uint64_t> came, went;
  for (const SeatChange& change : served.Changes()) {
    for (const HeldSeat& seat : change.came) came.push_back(seat.id);
    for (const GoneSeat& seat : change.went) went.push_back(seat.seat.id);
  }
  ASSERT_EQ(came.size(), 2u);
  EXPECT_NE(came[0], came[1]);
  std::sort(went.begin(), went.end());
  EXPECT_EQ(went, came);
}

// Held: the joiner's one question is bounded against a host that answers
// too much or too slowly, and one that timed out is asked again.
TEST(SeatLine, TheJoinersQuestionsStayBounded) {
  {
    FakeHost huge([](int fd) {
      RequestLine(fd);
      const std::string block(1 << 20, 'x');
      send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    });
    const SeatTaking taking = DescribeAndClaim(Loopback, huge.Port(), "beta");
    EXPECT_EQ(taking.described.outcome, DescribeResult::Garbled);
    EXPECT_FALSE(taking.seat.Held());
  }
  {
    std::atomic<bool> over{false};
    FakeHost trickle([&](int fd) {
      RequestLine(fd);
      const std::string text = DescriptionText(Sample());
      for (size_t i = 0; i < text.size() && !over; ++i) {
        if (send(fd, &text[i], 1, MSG_NOSIGNAL) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const SeatTaking taking = DescribeAndClaim(Loopback, trickle.Port(), "beta", 500);
    EXPECT_EQ(taking.described.outcome, DescribeResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    over = true;
  }
  {
    int served = 0;
    FakeHost busy([&](int fd) {
      RequestLine(fd);
      if (served++ == 0) return WaitForTheEnd(fd);  // the first question waits past its bound
      const std::string text = DescriptionText(Sample());
      send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    });
    int asked = 0;
    const DescribeResult result = AskDescriptionWithin(Loopback, busy.Port(), 6000, &asked);
    EXPECT_EQ(result.outcome, DescribeResult::Described) << result.why;
    EXPECT_EQ(asked, 2);
  }
}

// The runner's watch of its line while its engine runs: a wake descriptor
// and the news in order, the line's end last.
TEST(SeatLine, TheWatchWakesOnTheHostsNews) {
  Served served;
  ASSERT_TRUE(served.started);
  SeatTaking beta = DescribeAndClaim(Loopback, served.server.Port(), "beta");
  ASSERT_EQ(beta.seat.outcome, SeatClaim::Granted);
  LineWatch watch(beta.seat);
  pollfd wake = {watch.WakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 0);
  served.server.SetEngineStatus(true, 3);
  ASSERT_EQ(poll(&wake, 1, 5000), 1);
  EXPECT_EQ(watch.TakeNews(), std::vector<LineNews>{LineNews::Begun});
  served.server.Stop();  // the host's kob ends
  std::vector<LineNews> news;
  ASSERT_TRUE(WaitUntil([&] {
    for (LineNews one : watch.TakeNews()) news.push_back(one);
    return !news.empty();
  }));
  EXPECT_EQ(news, std::vector<LineNews>{LineNews::LineGone});
  EXPECT_EQ(poll(&wake, 1, 0), 0);  // quiet once drained
}

}  // namespace
