// SPDX-License-Identifier: GPL-2.0-or-later
// kob's discovery alone, for the tests on the simulated LAN: a responder that
// answers until SIGTERM, or one search that prints what answered.
//
//   discovery_tool answer DESCRIPTION_PORT
//   discovery_tool find MILLISECONDS [ADDRESS...]
//
// find sends to the addresses given, or else to every network of this
// computer, and prints one line "ADDRESS PORT" for each host that answered,
// then "searched NETWORKS".
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/discovery.h"
#include "net/peer.h"

namespace {

int Answer(int descriptionPort) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  DiscoveryResponder responder(descriptionPort);
  if (!responder.Ready()) {
    std::fprintf(stderr, "discovery_tool: %s\n", responder.Why().c_str());
    return 1;
  }
  std::printf("answering on UDP port %d with %d\n", responder.Port(), descriptionPort);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

int Find(int milliseconds, const std::vector<std::string>& addresses) {
  const std::vector<LocalNetwork> networks = LocalIPv4Networks();
  std::vector<uint32_t> destinations;
  for (const std::string& dotted : addresses) {
    uint32_t address;
    if (!ParseIPv4(dotted, address)) {
      std::fprintf(stderr, "discovery_tool: not an address: %s\n", dotted.c_str());
      return 2;
    }
    destinations.push_back(address);
  }
  if (addresses.empty()) destinations = DiscoveryDestinations(networks);
  for (const FoundHost& host : FindHosts(std::chrono::milliseconds(milliseconds), destinations))
    std::printf("%s %d\n", DottedQuad(host.address).c_str(), host.descriptionPort);
  std::printf("searched %s\n", SearchedNetworks(networks).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "answer" && ParsePort(args[1])) return Answer(ParsePort(args[1]));
  if (args.size() >= 2 && args[0] == "find" && ParseBoundedNumber(args[1], 1, 60000))
    return Find(ParseBoundedNumber(args[1], 1, 60000), {args.begin() + 2, args.end()});
  std::fprintf(stderr, "usage: discovery_tool answer DESCRIPTION_PORT | find MILLISECONDS [ADDRESS...]\n");
  return 2;
}
