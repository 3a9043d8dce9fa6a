// SPDX-License-Identifier: GPL-2.0-or-later
// The game's PWAD files from its host: the protocol's lines, a host of the
// test's own that lies in each way a host can, and the real host's share
// behind its description service, on loopback alone (127.0.0.1).
#include "net/wad_share.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "files/digest.h"
#include "files/handle.h"
#include "net/address.h"
#include "net/description_service.h"
#include "net/one_shot.h"

namespace {

// Plays both ends of a PWAD fetch. The request and answer lines are first checked through their
// writers and parsers, then FetchWad meets scripted hosts, and last a WadShare that a
// DescriptionServer hands its fetches to. WadShareTest gives each test a fresh directory with a
// host side and a joiner side, so what a fetch leaves behind shows in a listing of the joiner
// side. SharingHost collects the share's events under a lock, and tests wait for the number of
// lines they need before they compare them.
constexpr uint32_t Loopback = 0x7F000001;
using namespace std::chrono_literals;

// `size` counts the four magic bytes too and must be at least 4, as the unsigned subtraction would
// wrap below that. Pwad(20000) is the magic and 19996 fill bytes, with no WAD directory behind it.
std::string Pwad(size_t size, char fill = 'w') { return "PWAD" + std::string(size - 4, fill); }

// Bounds short enough for the tests' slow peers.
FetchBounds Quick() {
  FetchBounds bounds;
  bounds.answer = 500ms;
  bounds.lowestRate = 100 * 1000;
  bounds.window = 300ms;
  return bounds;
}

class WadShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array.
    // dir_ takes a copy, since the array ends with this function.
    char pattern[] = "/tmp/kob-share-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::filesystem::create_directory(dir_ + "/host");
    std::filesystem::create_directory(dir_ + "/joiner");
  }
  // Runs after the test body, also when an ASSERT has left it early. The hosts are locals of the
  // body, so they are gone before their files are.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Host(const std::string& name) const { return dir_ + "/host/" + name; }
  std::string Joiner() const { return dir_ + "/joiner"; }
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the next one runs. A file already there is replaced.
  void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, so comparing with the expected bytes
  // also catches a missing file.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lists whatever is in the directory, under any name, so an empty set also rules out a partial
  // file left under a temporary name.
  std::set<std::string> JoinerFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Joiner()))
      names.insert(entry.path().filename().string());
    return names;
  }
  // Size and digest come from the bytes given, not from the disk, so a test can describe a file
  // otherwise than it stores it.
  static DescribedFile Describe(const std::string& name, const std::string& bytes) {
    return {name, bytes.size(), Sha1Hex(bytes)};
  }

  std::string dir_;
};

// The request line, as a host of the test's own reads it.
std::string RequestLine(int fd) {
  // Reads byte by byte so that nothing after the line end is consumed. The line end is dropped,
  // and a close or an error ends the line with what has come so far.
  std::string line;
  char c = 0;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  return line;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a joiner that has hung
// up into a false result; without it SIGPIPE would end the whole test program.
bool SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TEST(FetchProtocol, TheLinesReadBackAndNothingElseIsTaken) {
  const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
  std::string digest, joiner;
  ASSERT_TRUE(ParseFetchRequest(FetchRequestLine(sha1, "bravo"), digest, joiner));
  EXPECT_EQ(digest, sha1);
  EXPECT_EQ(joiner, "bravo");
  // Each differs from a good request in one way: no name, an empty one, one that starts with a
  // dash or holds a space, a digest that is too short, in upper case or a path, and a command in
  // lower case.
  for (const std::string& bad : std::vector<std::string>{
           "FETCH " + sha1, "FETCH " + sha1 + " ", "FETCH " + sha1 + " -x", "FETCH " + sha1 + " a b", "FETCH ABC bravo",
           "FETCH " + std::string(40, 'A') + " bravo", "FETCH ../../etc/passwd bravo", "fetch " + sha1 + " bravo"})
    EXPECT_FALSE(ParseFetchRequest(bad, digest, joiner)) << bad;

  FetchAnswer answer;
  // 4294967295 is the largest size that fits 32 bits and must read back; 4294967296, one more, is
  // among the bad lines below.
  for (const FetchAnswer& sent : {FetchAnswer{true, 0, ""}, FetchAnswer{true, 4294967295u, ""},
                                  FetchAnswer{false, 0, "BUSY"}, FetchAnswer{false, 0, "CLOSED"}}) {
    ASSERT_TRUE(ParseFetchAnswer(FetchAnswerLine(sent), answer)) << FetchAnswerLine(sent);
    EXPECT_EQ(answer.granted, sent.granted);
    EXPECT_EQ(answer.size, sent.size);
    EXPECT_EQ(answer.refusal, sent.refusal);
  }
  for (const char* bad : {"FILE", "FILE ", "FILE -1", "FILE 4294967296", "FILE 99999999999", "FILE 012", "FILE 1 2",
                          "FILE 0x10", "NO", "NO WAY", "OK 1 2", ""})
    EXPECT_FALSE(ParseFetchAnswer(bad, answer)) << bad;
}

TEST_F(WadShareTest, AHostThatLiesLeavesNothing) {
  const std::string wad = Pwad(20000);
  const DescribedFile file = Describe("CASTLE.WAD", wad);
  // Same length and same magic as the described file, with one byte changed, so only the digest
  // can tell them apart.
  std::string other = wad;
  other[5000] = 'x';
  const std::string granted = "FILE " + std::to_string(wad.size()) + "\n";
  // `serve` plays the host once the request line is read, and `why` is a part of the reason that
  // the fetch must give, so a case cannot pass by failing for another cause.
  struct Case {
    const char* lie;
    std::function<void(int)> serve;
    FetchResult::Outcome outcome;
    const char* why;
  } cases[] = {
      {"more bytes", [&](int fd) { SendAll(fd, granted + wad + "more"); }, FetchResult::Failed, "more than"},
      {"fewer bytes", [&](int fd) { SendAll(fd, granted + wad.substr(0, 19999)); }, FetchResult::Failed,
       "19999 bytes of 20000"},
      {"other bytes", [&](int fd) { SendAll(fd, granted + other); }, FetchResult::Failed, "SHA-1"},
      {"no PWAD", [&](int fd) { SendAll(fd, granted + "IWAD" + wad.substr(4)); }, FetchResult::Failed, "no PWAD"},
      {"another size", [&](int fd) { SendAll(fd, "FILE 20001\n" + wad + "x"); }, FetchResult::Failed, "20001"},
      {"another protocol", [&](int fd) { SendAll(fd, "SSH-2.0-OpenSSH\r\n"); }, FetchResult::Failed, "protocol"},
      {"an endless line", [&](int fd) { SendAll(fd, std::string(100, 'F')); }, FetchResult::Failed, "bound"},
      {"a close", [&](int) {}, FetchResult::Failed, "without an answer"},
      {"a refusal", [&](int fd) { SendAll(fd, "NO BUSY\n"); }, FetchResult::Refused, "busy"},
      {"a trickle",
       [&](int fd) {
         SendAll(fd, granted);
         // 20000 bytes in pieces of 10 are 2000 sends with 5 ms after each, at least 10 s in all.
         // The loop ends early when SendAll fails because the joiner has gone.
         for (size_t at = 0; at < wad.size() && SendAll(fd, wad.substr(at, 10)); at += 10)
           std::this_thread::sleep_for(5ms);
       },
       FetchResult::Failed, "too slowly"},
      {"no end after the last byte",
       [&](int fd) {
         // Returning would let OneShot close the connection, which is the very end the joiner
         // waits for. The recv keeps it open after a complete and correct file.
         SendAll(fd, granted + wad);
         char byte;
         recv(fd, &byte, 1, 0);  // until the joiner goes
       },
       FetchResult::Failed, "did not end"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.lie);
    // A fresh host for each case, since a OneShot accepts one connection. Its destructor joins the
    // thread before the next round, so the reference to `c` stays valid. The request is read first
    // because closing a socket with unread input can reset the connection and lose the answer on
    // its way.
    OneShot host([&](int fd) {
      RequestLine(fd);
      c.serve(fd);
    });
    const FetchResult got = FetchWad(Loopback, host.Port(), "bravo", file, Joiner(), nullptr, Quick());
    EXPECT_EQ(got.outcome, c.outcome) << got.why;
    EXPECT_NE(got.why.find(c.why), std::string::npos) << got.why;
    EXPECT_TRUE(JoinerFiles().empty());
  }
}

TEST_F(WadShareTest, TheFileComesWholeAndEscStopsIt) {
  const std::string wad = Pwad(3 << 20);
  const DescribedFile file = Describe("CASTLE.WAD", wad);
  std::string request;
  // Runs on the host's thread. `request` is written before the first byte of the answer goes out,
  // and the test reads it only after a completed fetch.
  const auto serve = [&](int fd) {
    request = RequestLine(fd);
    SendAll(fd, "FILE " + std::to_string(wad.size()) + "\n" + wad);
  };
  {
    OneShot host(serve);
    uint64_t last = 0;
    // The callback gets the bytes done and the total. Its true lets the fetch go on; the second
    // fetch below returns false and must end as Stopped.
    const FetchResult got = FetchWad(Loopback, host.Port(), "bravo", file, Joiner(), [&](uint64_t done, uint64_t all) {
      EXPECT_EQ(all, wad.size());
      EXPECT_GE(done, last);
      last = done;
      return true;
    });
    ASSERT_EQ(got.outcome, FetchResult::Fetched) << got.why;
    EXPECT_EQ(request, "FETCH " + file.sha1 + " bravo");
    EXPECT_EQ(got.name, "CASTLE.WAD");
    EXPECT_EQ(last, wad.size());
    EXPECT_EQ(Get(Joiner() + "/CASTLE.WAD"), wad);
  }
  // Without this the listing at the end would show the first fetch's file and say nothing about
  // the stopped one.
  std::filesystem::remove(Joiner() + "/CASTLE.WAD");
  OneShot host(serve);
  const FetchResult got =
      FetchWad(Loopback, host.Port(), "bravo", file, Joiner(), [](uint64_t, uint64_t) { return false; });
  EXPECT_EQ(got.outcome, FetchResult::Stopped);
  EXPECT_TRUE(JoinerFiles().empty());
}

// A valid description of a DOOM 2 game; the tests add its files.
GameDescription Game() {
  GameDescription d;
  d.family = GameDescription::Chocolate;
  d.game = "DOOM2";
  d.port = 2342;
  return d;
}

// The real host: its description service hands the fetches to its share.
class SharingHost {
  // Declared before the share, so they are built first and destroyed last: the share's callback
  // writes to them for as long as the share lives.
  std::mutex mutex_;
  std::vector<std::string> told_;

 public:
  SharingHost(const GameDescription& description, const std::vector<SharedWad>& wads, FetchBounds bounds = Quick())
      : share(
            wads,
            [this](const FetchEvent& event) {
              std::lock_guard<std::mutex> lock(mutex_);
              told_.push_back(FetchEventLine(event));
            },
            bounds),
        server(description, nullptr) {
    std::string why;
    // The share is handed over before the server starts, so no connection can come in ahead of it.
    // If the share does not start, the server is not started either and `started` stays false.
    server.ShareFiles(&share);
    started = share.Start(why) && server.Start(0, why);
  }
  // Returns a copy, so a test can compare it while further events come in.
  std::vector<std::string> Told() {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }
  // Looks every 10 ms, up to 500 times, so it gives up after about 5 s. More lines than asked for
  // also count.
  bool WaitForTold(size_t lines) {
    for (int i = 0; i < 500; ++i) {
      if (Told().size() >= lines) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  WadShare share;
  DescriptionServer server;  // ends before the share it hands to
  bool started = false;
};

TEST_F(WadShareTest, TheHostServesItsDescribedPwadsOnly) {
  const std::string castle = Pwad(100000), iwad = "IWAD" + std::string(5000, 'i'), loose = Pwad(3000, 'l');
  Put(Host("CASTLE.WAD"), castle);
  Put(Host("DOOM2.WAD"), iwad);
  Put(Host("STATION.WAD"), Pwad(4000));
  GameDescription d = Game();
  d.players = 3;
  d.iwad = Describe("DOOM2.WAD", iwad);
  // STATION.WAD has the described 4000 bytes but another fill on disk, so its size matches and its
  // SHA-1 does not.
  d.wads = {Describe("CASTLE.WAD", castle), Describe("STATION.WAD", Pwad(4000, 'x'))};
  d.share = true;
  // The IWAD offered as if it were a PWAD, a file described otherwise than
  // it is, and one that is not there.
  SharingHost host(d, {{d.wads[0], Host("CASTLE.WAD")},
                       {d.iwad, Host("DOOM2.WAD")},
                       {d.wads[1], Host("STATION.WAD")},
                       {Describe("GONE.WAD", loose), Host("GONE.WAD")}});
  ASSERT_TRUE(host.started);
  ASSERT_EQ(host.share.Offered(), std::vector<DescribedFile>{d.wads[0]});
  EXPECT_EQ(host.share.NotOffered().size(), 3u);
  const int port = host.server.Port();

  // Asked for by their described digests, these are refused without using up the address's one
  // fetch, as CASTLE.WAD still comes afterwards. The refusals add no line to Told() either:
  // exactly two are expected below.
  for (const DescribedFile& never : {d.iwad, d.wads[1], Describe("GONE.WAD", loose)}) {
    const FetchResult got = FetchWad(Loopback, port, "bravo", never, Joiner(), nullptr, Quick());
    EXPECT_EQ(got.outcome, FetchResult::Refused) << never.name << ": " << got.why;
  }
  const FetchResult got = FetchWad(Loopback, port, "bravo", d.wads[0], Joiner(), nullptr, Quick());
  ASSERT_EQ(got.outcome, FetchResult::Fetched) << got.why;
  EXPECT_EQ(Get(Joiner() + "/CASTLE.WAD"), castle);
  ASSERT_TRUE(host.WaitForTold(2));
  EXPECT_EQ(host.Told(), (std::vector<std::string>{"bravo (127.0.0.1) fetches CASTLE.WAD",
                                                   "bravo (127.0.0.1) has fetched CASTLE.WAD"}));
  // Once per address and game.
  std::filesystem::remove(Joiner() + "/CASTLE.WAD");
  const FetchResult again = FetchWad(Loopback, port, "bravo", d.wads[0], Joiner(), nullptr, Quick());
  EXPECT_EQ(again.outcome, FetchResult::Refused);
  EXPECT_NE(again.why.find("already"), std::string::npos) << again.why;
  // The description still comes, and says that the files can be fetched.
  const DescribeResult asked = AskDescription(Loopback, port);
  ASSERT_EQ(asked.outcome, DescribeResult::Described) << asked.why;
  EXPECT_TRUE(asked.description.share);
}

TEST_F(WadShareTest, AFileChangedAfterTheDescriptionIsNotSent) {
  const std::string castle = Pwad(50000);
  Put(Host("CASTLE.WAD"), castle);
  GameDescription d = Game();
  d.iwad = Describe("DOOM2.WAD", "IWAD");
  d.wads = {Describe("CASTLE.WAD", castle)};
  SharingHost host(d, {{d.wads[0], Host("CASTLE.WAD")}});
  ASSERT_TRUE(host.started);
  ASSERT_EQ(host.share.Offered().size(), 1u);
  // The share has already accepted the file, and now it grows from 50000 to 50005 bytes. The fetch
  // therefore begins and then fails, rather than being refused, and two events are told.
  std::ofstream(Host("CASTLE.WAD"), std::ios::binary | std::ios::app) << "grown";
  const FetchResult got = FetchWad(Loopback, host.server.Port(), "bravo", d.wads[0], Joiner(), nullptr, Quick());
  EXPECT_EQ(got.outcome, FetchResult::Failed) << got.why;
  EXPECT_TRUE(JoinerFiles().empty());
  ASSERT_TRUE(host.WaitForTold(2));
  EXPECT_EQ(host.Told()[1], "bravo's fetch of CASTLE.WAD ended: the file changed on disk");
}

TEST_F(WadShareTest, ASlowReaderIsCutAndHoldsNoOneElse) {
  // A small file could fit into the socket buffers whole, and a joiner that reads nothing would
  // then not hold the host up.
  const std::string castle = Pwad(8 << 20);
  Put(Host("CASTLE.WAD"), castle);
  GameDescription d = Game();
  d.players = 2;
  d.iwad = Describe("DOOM2.WAD", "IWAD");
  d.wads = {Describe("CASTLE.WAD", castle)};
  SharingHost host(d, {{d.wads[0], Host("CASTLE.WAD")}});
  ASSERT_TRUE(host.started);
  const int port = host.server.Port();
  // A joiner that asks and reads nothing, through a small window.
  UniqueFd slow(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 4096;
  // Set before connect, so that the small buffer limits the window from the start of the
  // connection.
  setsockopt(slow.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const sockaddr_in to = SocketAddress(Loopback, port);
  ASSERT_EQ(connect(slow.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  SendAll(slow.Get(), FetchRequestLine(d.wads[0].sha1, "charlie") + "\n");
  ASSERT_TRUE(host.WaitForTold(1));
  // Meanwhile: one fetch to an address at a time, and the description and
  // the claim as ever.
  const FetchResult busy = FetchWad(Loopback, port, "bravo", d.wads[0], Joiner(), nullptr, Quick());
  EXPECT_EQ(busy.outcome, FetchResult::Refused);
  EXPECT_NE(busy.why.find("busy"), std::string::npos) << busy.why;
  EXPECT_EQ(AskDescription(Loopback, port).outcome, DescribeResult::Described);
  ASSERT_TRUE(host.WaitForTold(2));
  EXPECT_EQ(host.Told()[1], "charlie's fetch of CASTLE.WAD ended: it read too slowly");
  // The last seat taken: the game is closed to fetches.
  SeatClaim claim = SeatClaim::Ask(Loopback, port, "delta");
  ASSERT_EQ(claim.outcome, SeatClaim::Granted);
  const FetchResult closed = FetchWad(Loopback, port, "bravo", d.wads[0], Joiner(), nullptr, Quick());
  EXPECT_EQ(closed.outcome, FetchResult::Refused);
  EXPECT_NE(closed.why.find("full"), std::string::npos) << closed.why;
  EXPECT_TRUE(JoinerFiles().empty());
}
