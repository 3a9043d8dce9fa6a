// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery: the query and the answer as they are read, this computer's
// networks, and responders on loopback alone (127.x, a port of their own
// per test; nothing is sent to any other network).
#include "net/discovery.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "files/handle.h"
#include "net/address.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t Loopback = 0x7F000001;           // 127.0.0.1
constexpr uint32_t LoopbackBroadcast = 0x7FFFFFFF;  // 127.255.255.255

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Fills up with zero bytes. The 11 bytes of "KOB-FIND 1\n" padded to 64 get 53 zeros, which is the
// exact query; 63 or 65 gives a near miss.
std::vector<unsigned char> Padded(const std::string& line, size_t size) {
  std::vector<unsigned char> bytes = Bytes(line);
  bytes.resize(size, 0);
  return bytes;
}

// A UDP socket of a loopback address (127.0.0.1 unless given) that asks a
// responder directly.
class Asker {
 public:
  explicit Asker(uint32_t from = Loopback) : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in own = SocketAddress(from, 0);
    bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&own), sizeof own);
  }
  void Send(const std::vector<unsigned char>& bytes, int port) const {
    const sockaddr_in to = SocketAddress(Loopback, port);
    sendto(socket_.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // The datagrams that come within the wait, each as its bytes.
  std::vector<std::string> Receive(milliseconds wait) const {
    std::vector<std::string> got;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd ready = {socket_.Get(), POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return got;
      char buffer[256];
      const ssize_t n = recv(socket_.Get(), buffer, sizeof buffer, 0);
      if (n >= 0) got.emplace_back(buffer, static_cast<size_t>(n));
    }
  }

 private:
  UniqueFd socket_;
};

// Responders answer in no fixed order, so results are put in order of address, then port, before
// they are compared.
std::vector<FoundHost> Sorted(std::vector<FoundHost> hosts) {
  std::sort(hosts.begin(), hosts.end(), [](const FoundHost& a, const FoundHost& b) {
    return a.address != b.address ? a.address < b.address : a.descriptionPort < b.descriptionPort;
  });
  return hosts;
}

TEST(Discovery, OnlyTheExactQueryCounts) {
  const std::vector<unsigned char> query = DiscoveryQuery();
  ASSERT_EQ(query.size(), DiscoveryQuerySize);
  EXPECT_EQ(std::string(query.begin(), query.begin() + 11), "KOB-FIND 1\n");

  // Changes the last of the 64 bytes, so a check that looked only at the line, or stopped short of
  // the end, would let it pass.
  std::vector<unsigned char> paddingUsed = query;
  paddingUsed.back() = 'x';
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    bool counts;
  } cases[] = {
      {"the query", Padded("KOB-FIND 1\n", 64), true},  // the only one
      {"empty", {}, false},
      {"the line alone", Bytes("KOB-FIND 1\n"), false},
      {"one byte short", Padded("KOB-FIND 1\n", 63), false},
      {"one byte long", Padded("KOB-FIND 1\n", 65), false},
      {"another magic", Padded("KOB-FINE 1\n", 64), false},
      {"lower case", Padded("kob-find 1\n", 64), false},
      {"another version", Padded("KOB-FIND 2\n", 64), false},
      {"no line end", Padded("KOB-FIND 1", 64), false},
      {"a byte in the padding", paddingUsed, false},
      {"an answer", Padded("KOB-HERE 1 2343\n", 64), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDiscoveryQuery(c.bytes.data(), c.bytes.size()), c.counts) << c.what;
}

// Port 0 stands for a refused answer, which works because 0 is itself no valid port. The refused
// rows cover numbers out of range, a sign, a leading zero, stray blanks and anything before or
// after the one line.
TEST(Discovery, AnAnswerIsReadExactlyAndNeverLargerThanTheQuery) {
  const struct {
    std::vector<unsigned char> bytes;
    int port;
  } cases[] = {
      {Bytes("KOB-HERE 1 2343\n"), 2343},
      {Bytes("KOB-HERE 1 1\n"), 1},
      {Bytes("KOB-HERE 1 65535\n"), 65535},
      {Bytes(""), 0},
      {Bytes("KOB-HERE 1 \n"), 0},
      {Bytes("KOB-HERE 1 0\n"), 0},
      {Bytes("KOB-HERE 1 65536\n"), 0},
      {Bytes("KOB-HERE 1 99999999999999999999\n"), 0},
      {Bytes("KOB-HERE 1 02343\n"), 0},
      {Bytes("KOB-HERE 1 +2343\n"), 0},
      {Bytes("KOB-HERE 1 -1\n"), 0},
      {Bytes("KOB-HERE 1  2343\n"), 0},
      {Bytes("KOB-HERE 1 2343 \n"), 0},
      {Bytes("KOB-HERE 1 2343"), 0},
      {Bytes("KOB-HERE 1 2343\n\n"), 0},
      {Bytes("KOB-HERE 1 2343\r\n"), 0},
      {Padded("KOB-HERE 1 2343\n", 17), 0},  // a NUL after the line
      {Bytes("KOB-HERE 2 2343\n"), 0},
      {Bytes("KOB-THERE 1 2343\n"), 0},
      {Bytes("kob-here 1 2343\n"), 0},
      {Padded("KOB-FIND 1\n", 64), 0},
      // Larger than a query: refused whatever it holds.
      {Bytes("KOB-HERE 1 2343\n" + std::string(DiscoveryQuerySize, 'x')), 0},
      {Bytes("KOB-HERE 1 " + std::string(DiscoveryQuerySize, '0') + "2343\n"), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDiscoveryAnswer(c.bytes.data(), c.bytes.size()), c.port)
        << std::string(c.bytes.begin(), c.bytes.end());

  // Goes through all the ports, as the length changes with the digits: the longest, "KOB-HERE 1
  // 65535\n", takes 17 bytes against the query's 64. The assertions are fatal so that one fault
  // isn't reported thousands of times.
  for (int port = 1; port <= 65535; ++port) {
    const std::string answer = DiscoveryAnswer(port);
    ASSERT_LE(answer.size(), DiscoveryQuerySize) << port;
    ASSERT_EQ(ParseDiscoveryAnswer(reinterpret_cast<const unsigned char*>(answer.data()), answer.size()), port);
  }
}

TEST(Discovery, TheNetworksSearchedAndWhereTheQueryGoes) {
  const LocalNetwork lan{0x0A4D0001, 0xFFFFFF00, 0x0A4D00FF};     // 10.77.0.1/24
  const LocalNetwork second{0x0A4D0002, 0xFFFFFF00, 0x0A4D00FF};  // another address of it
  const LocalNetwork club{0xC0A80711, 0xFFFFF000, 0xC0A80FFF};    // 192.168.7.17/20
  const LocalNetwork loopback{Loopback, 0xFF000000, LoopbackBroadcast};
  EXPECT_EQ(NetworkText(lan), "10.77.0.0/24");
  EXPECT_EQ(NetworkText(club), "192.168.0.0/20");
  EXPECT_EQ(SearchedNetworks({lan, club, loopback}), "10.77.0.0/24, 192.168.0.0/20, 127.0.0.0/8");
  EXPECT_EQ(DiscoveryDestinations({lan, second, club, loopback}),
            (std::vector<uint32_t>{0x0A4D00FF, 0xC0A80FFF, LoopbackBroadcast, 0xFFFFFFFF}));
  EXPECT_EQ(DiscoveryDestinations({}), std::vector<uint32_t>{0xFFFFFFFF});

  // This computer's own: loopback last, by its broadcast address.
  const std::vector<LocalNetwork> own = LocalIPv4Networks();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back().broadcast, LoopbackBroadcast);
  EXPECT_EQ(NetworkText(own.back()), "127.0.0.0/8");
  for (const LocalNetwork& network : own) EXPECT_NE(network.broadcast, 0u) << NetworkText(network);
}

TEST(Discovery, EveryResponderOfOneComputerAnswersABroadcastOnce) {
  // Port 0 takes a free port from the system, and the second responder then joins it there. A
  // broadcast reaches both sockets on that port, so one query finds two games on one computer.
  DiscoveryResponder first(2343, 0);
  ASSERT_TRUE(first.Ready()) << first.Why();
  DiscoveryResponder second(5001, first.Port());  // the same port, shared
  ASSERT_TRUE(second.Ready()) << second.Why();
  DiscoveryResponder elsewhere(7001, 0);  // another port: never asked
  ASSERT_TRUE(elsewhere.Ready()) << elsewhere.Why();
  ASSERT_NE(elsewhere.Port(), first.Port());

  // Both have the same address and differ in the description port alone, so a host can't be told
  // apart by its address.
  const std::vector<FoundHost> both = {{Loopback, 2343}, {Loopback, 5001}};
  EXPECT_EQ(Sorted(FindHosts(milliseconds(1000), {LoopbackBroadcast}, first.Port())), both);
  // Asked twice over (the broadcast and one of them directly): still once each.
  EXPECT_EQ(Sorted(FindHosts(milliseconds(1000), {LoopbackBroadcast, Loopback}, first.Port())), both);
}

TEST(Discovery, AResponderAnswersQueriesAloneAndAFloodAtItsRate) {
  DiscoveryResponder responder(2343, 0);
  ASSERT_TRUE(responder.Ready()) << responder.Why();
  const Asker asker;
  for (const std::vector<unsigned char>& noQuery :
       {Padded("KOB-FIND 2\n", 64), Padded("KOB-FIND 1\n", 65), Bytes("KOB-HERE 1 2343\n"), Bytes("")})
    asker.Send(noQuery, responder.Port());
  asker.Send(DiscoveryQuery(), responder.Port());
  EXPECT_EQ(asker.Receive(milliseconds(500)), std::vector<std::string>{"KOB-HERE 1 2343\n"});

  // A flood from one address: at most its own bucket and what refills while
  // it lasts.
  constexpr int Flood = 20 * DiscoveryAnswersPerAddress;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Flood; ++i) asker.Send(DiscoveryQuery(), responder.Port());
  const Asker other(Loopback + 1);  // 127.0.0.2, asking once meanwhile
  other.Send(DiscoveryQuery(), responder.Port());
  const std::vector<std::string> answers = asker.Receive(milliseconds(1000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(answers.size(), 1u);
  EXPECT_LE(static_cast<double>(answers.size()), DiscoveryAnswersPerAddress * (1 + seconds));
  // The flood took nothing from another address.
  EXPECT_EQ(other.Receive(milliseconds(200)), std::vector<std::string>{"KOB-HERE 1 2343\n"});

  // And it answers the flooding address again once its bucket has refilled.
  bool answered = false;
  for (int i = 0; i < 30 && !answered; ++i) {
    asker.Send(DiscoveryQuery(), responder.Port());
    answered = !asker.Receive(milliseconds(100)).empty();
  }
  EXPECT_TRUE(answered);
}

// Many addresses at once: all of them together get at most the overall
// rate, however many addresses there are, and more of them than it keeps
// count of cost it nothing.
TEST(Discovery, ManyAddressesTogetherGetTheOverallRate) {
  DiscoveryResponder responder(2343, 0);
  ASSERT_TRUE(responder.Ready()) << responder.Why();
  constexpr size_t Addresses = DiscoveryAddressesKept + 44;
  // One socket an address: under a lower limit of open files the askers
  // could not all be made, and the test would measure nothing.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < Addresses + 64)
    GTEST_SKIP() << "needs " << Addresses + 64 << " open files, the limit is " << files.rlim_cur;
  std::vector<std::unique_ptr<Asker>> askers;
  for (size_t i = 0; i < Addresses; ++i) askers.push_back(std::make_unique<Asker>(Loopback + 1 + i));
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 2; ++round)
    for (const auto& asker : askers) asker->Send(DiscoveryQuery(), responder.Port());
  size_t answers = 0;
  for (const auto& asker : askers) answers += asker->Receive(milliseconds(5)).size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(answers, static_cast<size_t>(DiscoveryAnswersPerSecond / 2));
  EXPECT_LE(static_cast<double>(answers), DiscoveryAnswersPerSecond * (1 + seconds));
}

// The search asks again and again with a growing gap, so that a host that
// comes up while it listens, or whose answer was lost, is found.
TEST(Discovery, TheSearchAsksAgainWithAGrowingGap) {
  const std::vector<int> expected = {0, 250, 500, 1000, 2000, 4000, 6000, 8000};
  for (int n = 0; n < static_cast<int>(expected.size()); ++n)
    EXPECT_EQ(DiscoveryQueryTime(n).count(), expected[static_cast<size_t>(n)]) << n;

  // A plain socket on the port sees the queries as they come.
  const UniqueFd listener(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = SocketAddress(Loopback, 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);
  DiscoverySearch search({Loopback}, port);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(search.Listen(start + milliseconds(1100)).empty());
  int queries = 0;
  for (unsigned char buffer[128]; recv(listener.Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0;) ++queries;
  EXPECT_EQ(queries, 4);  // at 0, 0.25, 0.5 and 1 s

  // A responder that starts while the search goes on is heard at its next
  // query, and again at each later one; heard once in each listen.
  DiscoveryResponder late(2343, 0);
  ASSERT_TRUE(late.Ready()) << late.Why();
  DiscoverySearch again({Loopback}, late.Port());
  EXPECT_EQ(again.Listen(std::chrono::steady_clock::now() + milliseconds(100)), std::vector<size_t>{0});
  EXPECT_EQ(again.Listen(std::chrono::steady_clock::now() + milliseconds(600)), std::vector<size_t>{0});
  EXPECT_EQ(again.Hosts(), (std::vector<FoundHost>{{Loopback, 2343}}));
}

TEST(Discovery, APortHeldWithoutSharingIsReported) {
  // Bound without the option to share its port, on all addresses, and held until the end of the
  // test, so the responder's own bind must fail.
  const UniqueFd holder(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = SocketAddress(0, 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(holder.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);

  DiscoveryResponder responder(2343, port);
  EXPECT_FALSE(responder.Ready());
  // The reason names the step, the port and the system's error, and the constructor reports it
  // through Ready() and Why() instead of throwing.
  EXPECT_EQ(responder.Why(), "bind UDP port " + std::to_string(port) + ": Address already in use");
}

}  // namespace
