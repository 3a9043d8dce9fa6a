// SPDX-License-Identifier: GPL-2.0-or-later
// kob's discovery on the simulated LAN: responders in some namespaces, a
// search from another, through the test program that runs each alone
// (tests/tools/discovery_tool.cpp). Every query goes out inside the
// namespaces only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"

using e2e::RunResult;
using e2e::SimulatedLan;

namespace {

#define SKIP_WITHOUT_NAMESPACES()                              \
  do {                                                         \
    std::string why;                                           \
    if (!e2e::NetNamespaces::Usable(why)) GTEST_SKIP() << why; \
  } while (0)

// A responder answering with a description port in a namespace, from its
// start to its end.
class Responder : public e2e::InNamespace {
 public:
  Responder(const std::string& ns, int descriptionPort)
      : InNamespace(ns, {KOB_DISCOVERY_TOOL, "answer", std::to_string(descriptionPort)}) {}
};

// What one search from the machine found: its "ADDRESS PORT" lines sorted,
// and the networks it searched.
struct Search {
  std::vector<std::string> hosts;
  std::string searched;
  std::string failure;  // the tool's own failure, "" when it ran
};

Search Find(SimulatedLan& lan, int machine, const std::vector<std::string>& destinations = {}, int ms = 1000) {
  std::vector<std::string> argv = {KOB_DISCOVERY_TOOL, "find", std::to_string(ms)};
  argv.insert(argv.end(), destinations.begin(), destinations.end());
  const RunResult run = lan.Run(machine, argv);
  Search search;
  if (run.status != 0) search.failure = "status " + std::to_string(run.status) + ": " + run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("searched ", 0) == 0)
      search.searched = line.substr(9);
    else
      search.hosts.push_back(line);
  }
  std::sort(search.hosts.begin(), search.hosts.end());
  return search;
}

// Searches from the machine until every one of the hosts answers (the
// responders take a moment to start), bounded.
::testing::AssertionResult FoundInTime(SimulatedLan& lan, int machine, const std::vector<std::string>& hosts) {
  Search last;
  for (int i = 0; i < 30; ++i) {
    last = Find(lan, machine, {}, 300);
    if (!last.failure.empty()) return ::testing::AssertionFailure() << last.failure;
    if (std::includes(last.hosts.begin(), last.hosts.end(), hosts.begin(), hosts.end()))
      return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failed = ::testing::AssertionFailure();
  failed << "not every host answered; found:";
  for (const std::string& host : last.hosts) failed << " [" << host << "]";
  return failed;
}

}  // namespace

// Two kobs hosting on machine 1 (one port, shared) and one on machine 3,
// found from machine 2 and from machine 1 itself, each once.
TEST(DiscoveryE2E, EveryHostOfTheLanAnswersEachOnce) {
  SKIP_WITHOUT_NAMESPACES();
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Responder first(lan.Machine(1), 2343), second(lan.Machine(1), 5001), third(lan.Machine(3), 2343);
  const std::vector<std::string> all = {"10.77.0.1 2343", "10.77.0.1 5001", "10.77.0.3 2343"};
  ASSERT_TRUE(FoundInTime(lan, 2, all)) << first.Output() << second.Output() << third.Output();

  const Search fromTwo = Find(lan, 2);
  EXPECT_EQ(fromTwo.hosts, all);
  EXPECT_EQ(fromTwo.searched, "10.77.0.0/24, 127.0.0.0/8");
  // With the default route 255.255.255.255 goes onto the LAN as well.
  EXPECT_EQ(Find(lan, 2, {"255.255.255.255"}).hosts, all);
  // Machine 1's own kobs answer it on loopback and on the LAN: named once
  // each, by the LAN address.
  EXPECT_EQ(Find(lan, 1).hosts, all);

  for (Responder* responder : {&first, &second, &third}) EXPECT_EQ(responder->Stop(), 0) << responder->Output();
  EXPECT_EQ(Find(lan, 2).hosts, std::vector<std::string>{});
}

// A stranger floods the host from one address, far past what the host
// answers: the flood uses up that address's answers only, and another
// machine's single query is still answered, every time.
TEST(DiscoveryE2E, AFloodFromOneAddressSilencesOnlyThatAddress) {
  SKIP_WITHOUT_NAMESPACES();
  SimulatedLan lan(3);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  Responder host(lan.Machine(1), 2343);
  ASSERT_TRUE(FoundInTime(lan, 2, {"10.77.0.1 2343"})) << host.Output();
  // Bounded: 1000 queries a second for at most 30 s, to the host's address only.
  e2e::InNamespace flood(lan.Machine(3), {KOB_DISCOVERY_TOOL, "flood", SimulatedLan::Address(1), "1000", "30"});
  // Another machine's search, a single query each time, five times over.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Find(lan, 2, {SimulatedLan::Address(1)}, 300).hosts, std::vector<std::string>{"10.77.0.1 2343"}) << i;
  flood.Stop();
  EXPECT_EQ(host.Stop(), 0) << host.Output();
}

// A switch of static addresses with no default route: the send to
// 255.255.255.255 fails, the subnet's broadcast finds the host.
TEST(DiscoveryE2E, ASwitchWithoutADefaultRouteFindsItsHost) {
  SKIP_WITHOUT_NAMESPACES();
  SimulatedLan lan(2, false);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const RunResult route = lan.Run(2, {"ip", "route", "get", "255.255.255.255"});
  ASSERT_NE(route.status, 0) << route.out;
  EXPECT_NE(route.err.find("Network is unreachable"), std::string::npos) << route.err;

  Responder host(lan.Machine(1), 2343);
  ASSERT_TRUE(FoundInTime(lan, 2, {"10.77.0.1 2343"})) << host.Output();
  const Search search = Find(lan, 2);
  EXPECT_EQ(search.hosts, std::vector<std::string>{"10.77.0.1 2343"});
  EXPECT_EQ(search.searched, "10.77.0.0/24, 127.0.0.0/8");
  EXPECT_EQ(Find(lan, 2, {"255.255.255.255"}).hosts, std::vector<std::string>{});
  EXPECT_EQ(host.Stop(), 0) << host.Output();
}

// The networks a search names and sends to, as the interface has them: a
// broadcast address given or not, none for a network of one or two.
TEST(DiscoveryE2E, TheSearchNamesEachBroadcastNetworkOfTheMachine) {
  SKIP_WITHOUT_NAMESPACES();
  SimulatedLan lan(1, false);
  ASSERT_TRUE(lan.Ready()) << lan.Failure();
  const std::string ns = lan.Machine(1);
  ASSERT_TRUE(lan.Ip({"-n", ns, "addr", "add", "192.168.50.2/24", "brd", "192.168.50.255", "dev", "eth0"}));
  ASSERT_TRUE(lan.Ip({"-n", ns, "addr", "add", "10.9.8.0/31", "dev", "eth0"}));
  ASSERT_TRUE(lan.Ip({"-n", ns, "addr", "add", "10.9.9.9/32", "dev", "eth0"}));
  const Search search = Find(lan, 1, {}, 100);
  EXPECT_EQ(search.failure, "");
  EXPECT_EQ(search.searched, "10.77.0.0/24, 192.168.50.0/24, 127.0.0.0/8");
}
