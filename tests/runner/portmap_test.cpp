// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/portmap.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/address.h"
#include "net/router.h"

namespace {

using L = LaunchRecord;
using R = RunOptions;
using P = PortRequest;

// Port 0 means that no port was chosen: PortToOpen then falls back to the runner's own, 2342 for
// Native and 19900 for DosBox in the cases below, while a nonzero port replaces it.
RunOptions Options(R::Runner runner, int port = 0, bool noUpnp = false) {
  RunOptions options;
  options.runner = runner;
  options.port = port;
  options.noUpnp = noUpnp;
  return options;
}

// The grant of a willing router. Its lanAddress is the one BehindRouter hands to the sessions
// further down, and tests that need another lease overwrite leaseSeconds after the call.
PortMapResult Mapped(const std::string& outside, int port, const char* method = "UPnP") {
  PortMapResult result;
  result.outcome = PortMapResult::Mapped;
  result.method = method;
  result.publicAddress = outside;
  result.externalPort = port;
  result.leaseSeconds = LeaseSeconds;
  result.lanAddress = "192.168.7.2";
  return result;
}

// The outside address, port and lease keep their defaults, since a failure grants none. A code of
// 0 means the router gave no error number, and the player's line then leaves out its "(error 606)"
// part.
PortMapResult Failed(PortMapResult::Outcome outcome, const char* method = "", int code = 0) {
  PortMapResult result;
  result.outcome = outcome;
  result.method = method;
  result.code = code;
  result.lanAddress = "192.168.7.2";
  return result;
}

}  // namespace

// Each row goes once through PortToOpen and twice through PortsToOpen, without and with the
// description, so both functions must agree on whether a port is wanted at all.
TEST(PortMap, OnlyTheHostingSideAsksAndEachRunnerItsOwnPort) {
  struct Case {
    RunOptions options;
    L::Connection connection;
    bool hosting;
    bool wanted;
    int port;
    P::Protocol protocol;
  } cases[] = {
      {Options(R::Native), L::IPX, true, true, 2342, P::UDP},
      {Options(R::Native, 23456), L::IPX, true, true, 23456, P::UDP},
      {Options(R::Native), L::Serial, true, true, 2342, P::UDP},
      {Options(R::Native), L::Modem, true, true, 2342, P::UDP},
      {Options(R::Native), L::TCP, true, true, 2342, P::UDP},
      {Options(R::Native), L::IPX, false, false, 0, P::UDP},    // joining
      {Options(R::Native), L::TCP, false, false, 0, P::UDP},    // another picked computer hosts
      {Options(R::Native), L::Single, true, false, 0, P::UDP},  // alone
      {Options(R::Native, 0, true), L::IPX, true, false, 0, P::UDP},
      {Options(R::DosBox), L::IPX, true, true, 19900, P::UDP},     // the IPX tunnel
      {Options(R::DosBox), L::Serial, true, true, 19900, P::TCP},  // the null-modem link
      {Options(R::DosBox, 4000), L::Serial, true, true, 4000, P::TCP},
      {Options(R::DosBox), L::IPX, false, false, 0, P::UDP},
      {Options(R::DosBox), L::Modem, true, false, 0, P::UDP},  // DOSBox refuses these games
      {Options(R::DosBox), L::TCP, true, false, 0, P::UDP},
      {Options(R::DosBox), L::Single, true, false, 0, P::UDP},
      {Options(R::DosBox, 0, true), L::Serial, true, false, 0, P::UDP},
      {Options(R::NoRunner), L::IPX, true, false, 0, P::UDP},
  };
  for (const Case& c : cases) {
    const PortRequest request = PortToOpen(c.options, c.connection, c.hosting);
    // The failure message has to name the row, because the loop gives every row the same source
    // line. Runner and connection show up as their enumerator numbers.
    const std::string what = std::to_string(c.options.runner) + "/" + std::to_string(c.connection) +
                             (c.hosting ? " hosting" : " joining") + (c.options.noUpnp ? " --no-upnp" : "");
    EXPECT_EQ(request.wanted, c.wanted) << what;
    // kob's description of the game: TCP on the next port, when it is served.
    for (bool describing : {false, true}) {
      const std::vector<PortRequest> ports = PortsToOpen(c.options, c.connection, c.hosting, describing);
      // An unwanted game port still yields one entry, with wanted false, and no second one even
      // when a description is served. The ASSERT stops the test before ports[0] is read from a
      // list of the wrong size.
      ASSERT_EQ(ports.size(), c.wanted && describing ? 2u : 1u) << what;
      EXPECT_EQ(ports[0].wanted, c.wanted) << what;
      if (ports.size() < 2) continue;
      EXPECT_TRUE(ports[1].wanted);
      // The description goes by TCP even where the game uses UDP. A DosBox serial game on TCP 4000
      // thus has its description on TCP 4001: the step to the next port keeps the two apart when
      // both are TCP.
      EXPECT_EQ(ports[1].port, c.port + 1) << what;
      EXPECT_EQ(ports[1].protocol, P::TCP) << what;
    }
    // In rows where nothing is wanted, port and protocol are mere fillers (0 and UDP), so they are
    // not compared.
    if (!c.wanted) continue;
    EXPECT_EQ(request.port, c.port) << what;
    EXPECT_EQ(request.protocol, c.protocol) << what;
  }
}

// The description's port in the block: a line of its own, short when the
// router as a whole failed as for the game's port.
TEST(PortMap, TheDescriptionsPortHasItsLine) {
  // Results are matched to requests by index: the game's port comes first and the description's
  // second, in this list and in each case's results.
  const std::vector<PortRequest> ports = {{true, 2342, P::UDP}, {true, 2343, P::TCP}};
  struct Case {
    std::vector<PortMapResult> results;
    std::vector<std::string> lines;
  } cases[] = {
      {{Mapped("81.2.69.1", 2342), Mapped("81.2.69.1", 2343)},
       {"The router (UPnP) forwards UDP 2342 to this computer until the game ends.",
        "The router (UPnP) forwards TCP 2343 to this computer until the game ends."}},
      {{Failed(PortMapResult::NoRouter), Failed(PortMapResult::NoRouter)},
       {"No router answered (UPnP, NAT-PMP): for players outside this network, forward UDP 2342 on your router to "
        "192.168.7.2.",
        "For kob's description of the game, forward TCP 2343 too."}},
      {{Failed(PortMapResult::PrivateOutside, "UPnP"), Failed(PortMapResult::PrivateOutside, "UPnP")},
       {"The router's own outside address is not public (a provider's NAT), so players outside cannot reach this "
        "computer: let one with a public address host."}},
      {{Mapped("81.2.69.1", 2342), Failed(PortMapResult::Taken, "UPnP")},
       {"The router (UPnP) forwards UDP 2342 to this computer until the game ends.",
        "The router (UPnP) already forwards TCP 2343 to another computer: for players outside this network, host "
        "with another --port."}},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty HostInfo, so lines of the case before cannot be counted in.
    // Two NoRouter results shorten the second line to "too", two PrivateOutside results leave a
    // single line, and Taken keeps its full text because it concerns one port alone.
    HostInfo info;
    AddPortMappings(info, c.results, ports);
    EXPECT_EQ(info.routerLines, c.lines);
  }
  // The command for players outside comes from the game's port alone.
  HostInfo info;
  // The second result is a good mapping with a public address, so the empty publicAddress below
  // shows that it cannot stand in for the game's port, which nothing forwards here.
  AddPortMappings(info, {Failed(PortMapResult::NoRouter), Mapped("81.2.69.1", 2343)}, ports);
  EXPECT_EQ(info.publicAddress, "");
}

TEST(PortMap, RouterAddressesAreCheckedDottedQuads) {
  struct Case {
    std::string text;
    bool parses;
    bool isPublic;
  } cases[] = {
      {"81.2.69.1", true, true},
      {"8.8.8.8", true, true},
      {"255.255.255.254", true, false},
      {"1.0.0.0", true, true},
      {"192.168.7.2", true, false},
      {"10.1.2.3", true, false},
      {"172.16.0.1", true, false},
      {"172.31.255.255", true, false},
      {"172.32.0.1", true, true},
      {"100.64.0.1", true, false},  // carrier NAT
      {"100.127.255.255", true, false},
      {"100.128.0.1", true, true},
      {"127.0.0.1", true, false},
      {"169.254.1.1", true, false},
      {"0.0.0.0", true, false},
      {"192.0.2.7", true, false},
      {"198.51.100.1", true, false},
      {"203.0.113.9", true, false},
      {"198.19.0.1", true, false},
      {"224.0.0.1", true, false},
      {"240.0.0.1", true, false},
      {"255.255.255.255", true, false},
      {"", false, false},
      {"81.2.69", false, false},
      {"81.2.69.1.", false, false},
      {"81.2.69.256", false, false},
      {"81.2.69.0001", false, false},
      {" 81.2.69.1", false, false},
      {"81.2.69.1\n", false, false},
      {"81.2.69.1\x1b[2J", false, false},
      {"81.2.69.-1", false, false},
      {"0x51.2.69.1", false, false},
      {"81..69.1", false, false},
      {"::ffff:81.2.69.1", false, false},
      {"81.2.69.1 -file x", false, false},
      {std::string(200, '1'), false, false},
  };
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(ParseIPv4(c.text, address), c.parses) << c.text;
    EXPECT_EQ(IsPublicIPv4(c.text), c.isPublic) << c.text;
  }
  uint32_t address = 0;
  ASSERT_TRUE(ParseIPv4("81.2.69.1", address));
  // The first part lands in the highest byte: 81 is 0x51, 2 is 0x02, 69 is 0x45 and 1 is 0x01. The
  // number therefore reads in the order of the text, whatever the byte order of the machine.
  EXPECT_EQ(address, 0x51024501u);
}

TEST(PortMap, AComputerWithAPublicAddressAsksNoRouter) {
  // An empty list shows no public address, so a router is still needed.
  EXPECT_TRUE(NeedsRouter({}));
  EXPECT_TRUE(NeedsRouter({"192.168.7.2", "100.64.3.4", "172.17.0.1"}));
  // One public address is enough, wherever it stands in the list.
  EXPECT_FALSE(NeedsRouter({"192.168.7.2", "81.2.69.7"}));
  // The carrier NAT address comes first but is passed over, and of the two private ones the
  // earlier in the list wins. With only a public and a link-local address, as in the next line,
  // the answer is empty.
  EXPECT_EQ(LanAddressFor({"100.64.3.4", "192.168.7.2", "10.0.0.1"}), "192.168.7.2");
  EXPECT_EQ(LanAddressFor({"81.2.69.7", "169.254.0.3"}), "");
}

// The arguments are whether an entry was found, the client address and inside port it names, then
// this computer's address and port. Ours takes a match of both address and port; one difference
// makes it Others.
TEST(PortMap, AnEarlierMappingToThisComputerIsItsOwn) {
  EXPECT_EQ(JudgeExisting(false, "", 0, "192.168.7.2", 2342), ExistingMapping::None);
  EXPECT_EQ(JudgeExisting(true, "192.168.7.2", 2342, "192.168.7.2", 2342), ExistingMapping::Ours);
  EXPECT_EQ(JudgeExisting(true, "192.168.7.9", 2342, "192.168.7.2", 2342), ExistingMapping::Others);
  // The outside port forwarded to another program on this computer.
  EXPECT_EQ(JudgeExisting(true, "192.168.7.2", 2343, "192.168.7.2", 2342), ExistingMapping::Others);
  // An entry the router could not name a client for belongs to no one known.
  EXPECT_EQ(JudgeExisting(true, "", 2342, "192.168.7.2", 2342), ExistingMapping::Others);
  // The address must match as a whole: this client merely begins with ours.
  EXPECT_EQ(JudgeExisting(true, "192.168.7.2x", 2342, "192.168.7.2", 2342), ExistingMapping::Others);
}

TEST(PortMap, LeaseIsRenewedHalfWay) {
  EXPECT_EQ(LeaseSeconds, 3600);
  // Half of 3600 leaves another 1800 seconds before the mapping would run out.
  EXPECT_EQ(RenewAfterSeconds(LeaseSeconds), 1800);
  EXPECT_EQ(RenewAfterSeconds(7200), 3600);
  // Half of 30 would be 15, which the floor of 60 raises. The floor does not apply to leases of
  // zero or less, which give 0.
  EXPECT_EQ(RenewAfterSeconds(30), 60);  // a short lease does not make a loop
  EXPECT_EQ(RenewAfterSeconds(1), 60);
  EXPECT_EQ(RenewAfterSeconds(0), 0);  // permanent: nothing to renew
  EXPECT_EQ(RenewAfterSeconds(-5), 0);
}

// PortMapLine chooses its text by outcome, but checks a Mapped result again before believing it.
// Equal outside and inside ports give "to this computer", while 2400 outside for 2342 inside names
// both. A result of NotAsked, or a request that is not wanted, gives no line at all.
TEST(PortMap, WhatThePlayerIsTold) {
  const PortRequest udp{true, 2342, P::UDP};
  const PortRequest tcp{true, 19900, P::TCP};
  struct Case {
    PortMapResult result;
    PortRequest request;
    std::string line;
  } cases[] = {
      {Mapped("81.2.69.1", 2342), udp, "The router (UPnP) forwards UDP 2342 to this computer until the game ends."},
      {Mapped("81.2.69.1", 2400, "NAT-PMP"), udp,
       "The router (NAT-PMP) forwards UDP 2400 to port 2342 here until the game ends."},
      {Mapped("81.2.69.1", 19900), tcp, "The router (UPnP) forwards TCP 19900 to this computer until the game ends."},
      {Failed(PortMapResult::NoRouter), udp,
       "No router answered (UPnP, NAT-PMP): for players outside this network, forward UDP 2342 on your "
       "router to 192.168.7.2."},
      {Failed(PortMapResult::TooSlow), tcp,
       "The router did not answer in time: for players outside this network, forward TCP 19900 on your "
       "router to 192.168.7.2."},
      {Failed(PortMapResult::Refused, "UPnP", 606), udp,
       "The router (UPnP) refused to open UDP 2342 (error 606): for players outside this network, forward "
       "UDP 2342 on your router to 192.168.7.2."},
      {Failed(PortMapResult::Refused, "NAT-PMP"), udp,
       "The router (NAT-PMP) refused to open UDP 2342: for players outside this network, forward UDP 2342 "
       "on your router to 192.168.7.2."},
      {Failed(PortMapResult::Taken, "UPnP"), udp,
       "The router (UPnP) already forwards UDP 2342 to another computer: for players outside this network, "
       "host with another --port."},
      {Failed(PortMapResult::PrivateOutside, "UPnP"), udp,
       "The router's own outside address is not public (a provider's NAT), so players outside cannot "
       "reach this computer: let one with a public address host."},
      {Failed(PortMapResult::BadAnswer, "NAT-PMP"), udp,
       "The router (NAT-PMP) gave an answer that makes no sense: for players outside this network, forward "
       "UDP 2342 on your router to 192.168.7.2."},
      // A mapping whose outside address or port was never checked shows none.
      {Mapped("192.168.1.1", 2342), udp,
       "The router (UPnP) gave an answer that makes no sense: for players outside this network, forward "
       "UDP 2342 on your router to 192.168.7.2."},
      {Mapped("81.2.69.1", 0), udp,
       "The router (UPnP) gave an answer that makes no sense: for players outside this network, forward "
       "UDP 2342 on your router to 192.168.7.2."},
      {Failed(PortMapResult::NotAsked), udp, ""},
      {Mapped("81.2.69.1", 2342), PortRequest{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortMapLine(c.result, c.request), c.line);
    // The block gets the line, and the outside address only with a checked mapping.
    HostInfo info;
    AddPortMapping(info, c.result, c.request);
    // An empty line must add nothing to the block, which is not the same as adding an empty
    // string.
    EXPECT_EQ(info.routerLines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    const bool shown = c.line.find("until the game ends") != std::string::npos;
    EXPECT_EQ(info.publicAddress, shown ? "81.2.69.1" : "") << c.line;
    // Players outside need the port the router opened, so the NAT-PMP row expects 2400 here and
    // not the game's 2342.
    EXPECT_EQ(info.publicPort, shown ? c.result.externalPort : 0) << c.line;
  }

  // Without a LAN address to name, the advice names this computer.
  PortMapResult nowhere = Failed(PortMapResult::NoRouter);
  // Failed fills in an address, so it has to be taken out again.
  nowhere.lanAddress = "";
  EXPECT_NE(PortMapLine(nowhere, udp).find("forward UDP 2342 on your router to this computer."), std::string::npos);
}

namespace {

// A router that answers as told and counts what it was asked.
struct FakeLog {
  // The link is handed over to the session, so its counts live in a log the test keeps. They are
  // atomic because the session's thread raises them while the test reads them, and the log must be
  // declared before the session so that it outlives the link's last call.
  std::atomic<int> opens{0}, renewals{0}, removals{0};
  std::atomic<size_t> asked{0};  // the requests of the last Open
};

class FakeLink : public RouterLink {
 public:
  // The delay plays a slow router. With tell set, Remove also writes to stderr, which is how a
  // death test learns of it: counts made in the child process never reach the parent.
  FakeLink(FakeLog& log, PortMapResult answer, std::chrono::milliseconds delay = {}, bool tell = false)
      : log_(log), answer_(answer), delay_(delay), tell_(tell) {}
  std::vector<PortMapResult> Open(const std::vector<PortRequest>& requests,
                                  std::chrono::steady_clock::time_point) override {
    ++log_.opens;
    log_.asked = requests.size();
    std::this_thread::sleep_for(delay_);
    mapped_ = answer_.outcome == PortMapResult::Mapped;
    // Each request gets the same answer, so the results differ in nothing, not even in the port,
    // and one mapped_ flag stands for them all.
    return std::vector<PortMapResult>(requests.size(), answer_);
  }
  int Renew(std::chrono::steady_clock::time_point) override {
    ++log_.renewals;
    // The same lease as in the first grant, as from a router that renews on unchanged terms.
    return answer_.leaseSeconds;
  }
  void Remove(std::chrono::steady_clock::time_point) override {
    // This counts mappings taken away, not calls: after a failed Open, or on a second call,
    // mapped_ is false and the count stays.
    if (mapped_) ++log_.removals;
    if (mapped_ && tell_) fputs("removed, ", stderr);  // for the death tests
    mapped_ = false;
  }

 private:
  FakeLog& log_;
  PortMapResult answer_;
  std::chrono::milliseconds delay_;
  bool tell_;
  bool mapped_ = false;
};

const PortRequest Udp2342{true, 2342, P::UDP};
// A single private address makes NeedsRouter true, so sessions given this list do ask their link.
const std::vector<std::string> BehindRouter{"192.168.7.2"};

// Bounded poll for a count the session's thread changes.
bool Reaches(const std::atomic<int>& count, int value) {
  // At most 500 waits of 10 ms, about 5 seconds, and less as soon as the count is there. The
  // comparison is "at least", since the count may pass the value between two looks.
  for (int i = 0; i < 500 && count < value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return count >= value;
}

}  // namespace

TEST(PortMapSession, AMappingLastsUntilCloseAndIsRenewedMeanwhile) {
  FakeLog log;
  PortMapResult granted = Mapped("81.2.69.1", 2342);
  granted.leaseSeconds = 120;  // renewed after 60 units
  // The last argument is how long one second of the lease lasts, here 1 ms. The 60 units thus pass
  // in 60 ms, and two renewals take some 120 ms instead of two minutes. The 2000 before it bounds
  // the wait for the router, in milliseconds.
  PortMapSession session({Udp2342}, BehindRouter, std::make_unique<FakeLink>(log, granted), 2000,
                         std::chrono::milliseconds(1));
  EXPECT_EQ(session.Result().outcome, PortMapResult::Mapped);
  EXPECT_EQ(session.Result().publicAddress, "81.2.69.1");
  EXPECT_TRUE(Reaches(log.renewals, 2));
  // Renewing must not take the mapping away in between.
  EXPECT_EQ(log.removals, 0);
  session.Close();
  EXPECT_EQ(log.removals, 1);
  session.Close();  // and the destructor: removed once
  EXPECT_EQ(log.removals, 1);
}

TEST(PortMapSession, ThePermanentMappingIsRemovedByTheDestructor) {
  FakeLog log;
  PortMapResult granted = Mapped("81.2.69.1", 2342);
  granted.leaseSeconds = 0;
  {
    PortMapSession session({Udp2342}, BehindRouter, std::make_unique<FakeLink>(log, granted), 2000,
                           std::chrono::milliseconds(1));
    EXPECT_EQ(session.Result().outcome, PortMapResult::Mapped);
    // At 1 ms a unit this is 100 units, more than the 60 of the shortest renewal, so a session
    // that took the lease of 0 for a short one would have renewed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.renewals, 0);
  }
  // Read without polling: the destructor has to finish the removal before it returns.
  EXPECT_EQ(log.removals, 1);
}

TEST(PortMapSession, AnAnswerAfterTheBoundIsNotUsedAndItsMappingGoes) {
  FakeLog log;
  // The link grants its mapping after 600 ms, but the session waits only 100 ms. Result therefore
  // reports TooSlow first, and the grant arrives later with nobody to use it.
  PortMapSession session({Udp2342}, BehindRouter,
                         std::make_unique<FakeLink>(log, Mapped("81.2.69.1", 2342), std::chrono::milliseconds(600)),
                         100);
  const PortMapResult& result = session.Result();
  EXPECT_EQ(result.outcome, PortMapResult::TooSlow);
  // No answer was taken from the link, so this address comes from the session's own list.
  EXPECT_EQ(result.lanAddress, "192.168.7.2");
  EXPECT_TRUE(result.publicAddress.empty());
  // The session is still open here, so the removal cannot come from Close or the destructor.
  EXPECT_TRUE(Reaches(log.removals, 1));  // at once, not at the end of the game
  EXPECT_EQ(log.renewals, 0);
}

TEST(PortMapSession, EachRequestOfTheGameHasItsResult) {
  FakeLog log;
  // The middle request is not wanted. It is left out of what the link is asked, yet keeps its
  // place in the results, so that results[i] still belongs to requests[i]: three results from two
  // questions.
  const std::vector<PortRequest> requests = {Udp2342, PortRequest{}, PortRequest{true, 19900, P::TCP}};
  PortMapSession session(requests, BehindRouter, std::make_unique<FakeLink>(log, Mapped("81.2.69.1", 2342)));
  const std::vector<PortMapResult>& results = session.Results();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(log.asked, 2u);  // the wanted ones, in one exchange
  EXPECT_EQ(results[0].outcome, PortMapResult::Mapped);
  EXPECT_EQ(results[1].outcome, PortMapResult::NotAsked);
  EXPECT_EQ(results[1].lanAddress, "192.168.7.2");
  EXPECT_EQ(results[2].outcome, PortMapResult::Mapped);
  // Request and Result, without an index, speak of the first request, the game's port.
  EXPECT_EQ(session.Request().port, 2342);
  EXPECT_EQ(session.Result().outcome, PortMapResult::Mapped);
  session.Close();
  EXPECT_EQ(log.removals, 1);  // one removal takes them all
}

TEST(PortMapSession, NoRouterIsAskedWithoutARequestOrWithAPublicAddress) {
  FakeLog log;
  {
    PortMapSession none({PortRequest{}}, BehindRouter, std::make_unique<FakeLink>(log, Mapped("81.2.69.1", 2342)));
    EXPECT_EQ(none.Result().outcome, PortMapResult::NotAsked);
    PortMapSession open({Udp2342}, {"192.168.7.2", "81.2.69.7"},
                        std::make_unique<FakeLink>(log, Mapped("81.2.69.1", 2342)));
    EXPECT_EQ(open.Result().outcome, PortMapResult::NotAsked);
  }
  // Checked after both sessions are gone, when no thread of theirs can still be about to call
  // Open.
  EXPECT_EQ(log.opens, 0);
}

TEST(PortMapSession, AFailureKeepsTheLanAddressForTheAdvice) {
  FakeLog log;
  PortMapResult nothing;
  nothing.outcome = PortMapResult::NoRouter;
  PortMapSession session({Udp2342}, {"10.0.0.5"}, std::make_unique<FakeLink>(log, nothing));
  EXPECT_EQ(session.Result().outcome, PortMapResult::NoRouter);
  EXPECT_EQ(session.Result().lanAddress, "10.0.0.5");
  session.Close();
  EXPECT_EQ(log.removals, 0);
}

namespace {

// A router that grants the mapping and never answers: Open waits until it
// is cancelled (10 s at most), and the mapping is there to remove. Removal
// and cancel are told on stderr, for the death tests.
class SilentLink : public RouterLink {
 public:
  explicit SilentLink(FakeLog& log) : log_(log) {}
  std::vector<PortMapResult> Open(const std::vector<PortRequest>& requests,
                                  std::chrono::steady_clock::time_point) override {
    ++log_.opens;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait, so a Cancel that came earlier is not missed.
    // It also gives the return value: false means the 10 seconds ran out, so a session that never
    // cancels fails its test instead of hanging.
    const bool stopped = cancelled_.wait_for(lock, std::chrono::seconds(10), [this] { return cancel_; });
    fputs(stopped ? "cancelled, " : "not cancelled, ", stderr);
    PortMapResult none;
    none.outcome = PortMapResult::TooSlow;
    return std::vector<PortMapResult>(requests.size(), none);
  }
  int Renew(std::chrono::steady_clock::time_point) override { return -1; }
  void Remove(std::chrono::steady_clock::time_point) override {
    // Unlike FakeLink, this counts every call, even though Open reported TooSlow. A session must
    // remove after an Open it broke off, since the router may have made the mapping without its
    // answer arriving.
    ++log_.removals;
    fputs("removed, ", stderr);
  }
  void Cancel() override {
    // Cancel runs while another thread waits in Open. Setting the flag under the mutex keeps it
    // from slipping in between that thread's look at cancel_ and its going to sleep, where the
    // wake-up would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    cancelled_.notify_all();
  }

 private:
  FakeLog& log_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
};

}  // namespace

TEST(PortMapSession, CloseEndsARequestUnderWayAndRemovesWhatItMayHaveMade) {
  FakeLog log;
  ::testing::internal::CaptureStderr();
  {
    // The bound of 20 seconds lies beyond the link's own 10, so "cancelled" can only be the work
    // of Close.
    PortMapSession session({Udp2342}, BehindRouter, std::make_unique<SilentLink>(log), 20000);
    // Close has to meet a request under way, so the test waits until Open has been entered.
    EXPECT_TRUE(Reaches(log.opens, 1));
    session.Close();
  }
  // The text also fixes the order: the request ends first, then the removal follows, and only once
  // although the destructor runs after Close.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cancelled, removed, ");
  EXPECT_EQ(log.removals, 1);
}

// Ctrl-C, SIGTERM or SIGHUP while Result waits ends the request at once; one
// that comes later waits until Close. Either way kob ends by it once the
// mapping is removed.
TEST(PortMapSession, AnEndSignalEndsKobOnlyOnceWhatTheRouterMayHaveMadeIsRemoved) {
  // In this style the child process starts the test program afresh instead of going on from a bare
  // fork, which would carry over only the forking thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // SIG_DFL first, as a signal ignored by the parent process would stay ignored in the child.
    // The signal is raised before Result, which must cancel, remove and then let it end the
    // process. The pattern is anchored at both ends, so "not reached" would fail it, and _exit(3)
    // is no death by signal.
    EXPECT_EXIT(
        {
          signal(sig, SIG_DFL);
          FakeLog log;
          PortMapSession session({Udp2342}, BehindRouter, std::make_unique<SilentLink>(log), 20000);
          raise(sig);
          session.Result();
          fputs("not reached", stderr);
          _exit(3);
        },
        ::testing::KilledBySignal(sig), "^cancelled, removed, $");
  }
  // Here the mapping is already granted when the signal comes. "still here" proves that raise
  // returned, so the signal was held back. Close then removes the mapping and lets the signal
  // through before the next line can print.
  EXPECT_EXIT(
      {
        signal(SIGTERM, SIG_DFL);
        FakeLog log;
        PortMapResult granted = Mapped("81.2.69.1", 2342);
        PortMapSession session({Udp2342}, BehindRouter,
                               std::make_unique<FakeLink>(log, granted, std::chrono::milliseconds(0), true));
        if (session.Result().outcome != PortMapResult::Mapped) _exit(3);
        raise(SIGTERM);  // while the game runs
        fputs("still here, ", stderr);
        session.Close();
        fputs("not reached", stderr);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGTERM), "^still here, removed, $");
}
