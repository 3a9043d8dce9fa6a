// SPDX-License-Identifier: GPL-2.0-or-later
// Network games on a simulated LAN: one kob per network namespace, each in
// its own directory and HOME, the real engines and DOSBox headless.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "harness.h"
#include "netns.h"

using e2e::RunResult;
using e2e::SimulatedLan;

namespace {

#define SKIP_WITHOUT_NAMESPACES()                                    \
  do {                                                               \
    std::string why;                                                 \
    if (!e2e::NetNamespaces::Usable(why)) GTEST_SKIP() << why;       \
  } while (0)

bool NamespaceExists(const std::string& name) {
  std::istringstream lines(e2e::RunCommand({"ip", "netns", "list"}).out);
  for (std::string line; std::getline(lines, line);)
    if (line.substr(0, line.find(' ')) == name) return true;
  return false;
}

}  // namespace

TEST(NetworkE2E, TheSimulatedLanHasItsAddressesAndGoesAwayWhole) {
  SKIP_WITHOUT_NAMESPACES();
  std::vector<std::string> names;
  {
    SimulatedLan lan(2);
    ASSERT_TRUE(lan.Ready()) << lan.Failure();
    names = {lan.BridgeNamespace(), lan.Machine(1), lan.Machine(2)};
    RunResult addresses = lan.Run(2, {"ip", "-4", "-o", "addr", "show", "dev", "eth0"});
    EXPECT_NE(addresses.out.find("inet 10.77.0.2/24"), std::string::npos) << addresses.out << addresses.err;
    RunResult route = lan.Run(1, {"ip", "route", "show", "default"});
    EXPECT_NE(route.out.find("default dev eth0"), std::string::npos) << route.out;
    for (const std::string& name : names) EXPECT_TRUE(NamespaceExists(name)) << name;
  }
  for (const std::string& name : names) EXPECT_FALSE(NamespaceExists(name)) << name;
}
