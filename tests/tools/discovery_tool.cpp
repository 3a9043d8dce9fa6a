// SPDX-License-Identifier: GPL-2.0-or-later
// kob's discovery alone, for the tests on the simulated LAN: a responder that
// answers until SIGTERM, or one search that prints what answered.
//
//   discovery_tool answer DESCRIPTION_PORT
//   discovery_tool find MILLISECONDS [ADDRESS...]
//   discovery_tool flood ADDRESS PER_SECOND SECONDS
//
// find sends to the addresses given, or else to every network of this
// computer, and prints one line "ADDRESS PORT" for each host that answered,
// then "searched NETWORKS". flood is a stranger's: the query to the address
// (a test's own), that many times a second from one socket, for at most
// that many seconds (or until SIGTERM), then "sent N".
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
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

int Flood(const std::string& dotted, int perSecond, int seconds) {
  uint32_t address;
  if (!ParseIPv4(dotted, address)) {
    std::fprintf(stderr, "discovery_tool: not an address: %s\n", dotted.c_str());
    return 2;
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 1;
  const std::vector<unsigned char> query = DiscoveryQuery();
  const sockaddr_in to = SocketAddress(address, DiscoveryPort);
  const auto start = std::chrono::steady_clock::now();
  const auto gap = std::chrono::microseconds(1000000 / perSecond);
  long sent = 0;
  for (long i = 0; i < static_cast<long>(perSecond) * seconds; ++i) {
    std::this_thread::sleep_until(start + gap * i);
    if (sendto(s, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++sent;
  }
  close(s);
  std::printf("sent %ld\n", sent);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "answer" && ParsePort(args[1])) return Answer(ParsePort(args[1]));
  if (args.size() >= 2 && args[0] == "find" && ParseBoundedNumber(args[1], 1, 60000))
    return Find(ParseBoundedNumber(args[1], 1, 60000), {args.begin() + 2, args.end()});
  if (args.size() == 4 && args[0] == "flood" && ParseBoundedNumber(args[2], 1, 1000) &&
      ParseBoundedNumber(args[3], 1, 600))
    return Flood(args[1], ParseBoundedNumber(args[2], 1, 1000), ParseBoundedNumber(args[3], 1, 600));
  std::fprintf(stderr,
               "usage: discovery_tool answer DESCRIPTION_PORT | find MILLISECONDS [ADDRESS...] | flood ADDRESS "
               "PER_SECOND SECONDS\n");
  return 2;
}
