// SPDX-License-Identifier: GPL-2.0-or-later
// This computer's IPv4 addresses, the resolver, and the public/private tests.
#include "net/address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>

namespace {

// A block of addresses: first is its lowest address in host order and bits the length of its
// prefix. All bits of first below the prefix must be 0, or the comparison in IsPublicIPv4 can't
// match. bits must be 1 to 32, as a shift by 32 is undefined.
struct Range {
  uint32_t first;
  int bits;
};

// The parts are made unsigned before the shift, since 224 << 24 doesn't fit a signed int. Quad(10,
// 0, 0, 1) is 0x0A000001.
constexpr uint32_t Quad(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}

// Nobody outside reaches these (RFC 6890's special-purpose registry).
constexpr Range NotPublic[] = {
    {Quad(0, 0, 0, 0), 8},        // "this network"
    {Quad(10, 0, 0, 0), 8},       // private
    {Quad(100, 64, 0, 0), 10},    // shared address space of a carrier's NAT
    {Quad(127, 0, 0, 0), 8},      // loopback
    {Quad(169, 254, 0, 0), 16},   // link-local
    {Quad(172, 16, 0, 0), 12},    // private
    {Quad(192, 0, 0, 0), 24},     // protocol assignments
    {Quad(192, 0, 2, 0), 24},     // documentation
    {Quad(192, 88, 99, 0), 24},   // 6to4 relay anycast
    {Quad(192, 168, 0, 0), 16},   // private
    {Quad(198, 18, 0, 0), 15},    // benchmarking
    {Quad(198, 51, 100, 0), 24},  // documentation
    {Quad(203, 0, 113, 0), 24},   // documentation
    {Quad(224, 0, 0, 0), 4},      // multicast
    {Quad(240, 0, 0, 0), 4},      // reserved, and the broadcast address
};

// The cast holds just for AF_INET, so the family must be known before the call.
uint32_t HostOrder(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// Calls with each IPv4 address (host order) of the interfaces that are up,
// in the system's order.
template <typename Each>
void ForEachIPv4Interface(Each each) {
  ifaddrs* list = nullptr;
  // On failure nothing is called, and the callers return empty lists.
  if (getifaddrs(&list) != 0) return;
  // An interface may have no address at all, so the pointer is tested before the family. The
  // entries live until freeifaddrs, so a callback must copy what it wants to keep.
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
      each(*entry, HostOrder(entry->ifa_addr));
  freeifaddrs(list);
}

bool IsPrivate(uint32_t address) {
  return (address >> 24) == 10 || (address >> 20) == (Quad(172, 16, 0, 0) >> 20) ||
         (address >> 16) == (Quad(192, 168, 0, 0) >> 16);
}

}  // namespace

bool IsLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> addresses, loopback;
  ForEachIPv4Interface([&](const ifaddrs&, uint32_t address) {
    const std::string dotted = DottedQuad(address);
    std::vector<std::string>& into = IsLoopback(dotted) ? loopback : addresses;
    if (std::find(into.begin(), into.end(), dotted) == into.end()) into.push_back(dotted);
  });
  // Loopback is gathered in a list of its own so that it can go last whatever place the system
  // gave it.
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  return addresses;
}

std::vector<LocalNetwork> LocalIPv4Networks() {
  std::vector<LocalNetwork> networks, loopback;
  ForEachIPv4Interface([&](const ifaddrs& entry, uint32_t address) {
    LocalNetwork network;
    network.address = address;
    // Without a mask from the system, netmask stays 0.
    if (entry.ifa_netmask) network.netmask = HostOrder(entry.ifa_netmask);
    const bool isLoopback = (entry.ifa_flags & IFF_LOOPBACK) || address >> 24 == 127;
    if (isLoopback) {
      network.broadcast = network.netmask ? address | ~network.netmask : address;
    } else {
      // Leaves just this callback; the walk over the interfaces goes on.
      if (!(entry.ifa_flags & IFF_BROADCAST)) return;
      if (entry.ifa_broadaddr && entry.ifa_broadaddr->sa_family == AF_INET)
        network.broadcast = HostOrder(entry.ifa_broadaddr);
      // An address added without a broadcast address shows its own there.
      // Then the network's highest address, where it has one apart from
      // its computers' (a /31 or /32 has none).
      if (network.broadcast == 0 || network.broadcast == address)
        network.broadcast = ~network.netmask > 1 ? address | ~network.netmask : 0;
      if (network.broadcast == 0) return;
    }
    std::vector<LocalNetwork>& into = isLoopback ? loopback : networks;
    // Networks count as the same by broadcast address alone; the first interface found keeps its
    // address and mask.
    const auto same = [&](const LocalNetwork& other) { return other.broadcast == network.broadcast; };
    if (std::find_if(into.begin(), into.end(), same) == into.end()) into.push_back(network);
  });
  networks.insert(networks.end(), loopback.begin(), loopback.end());
  return networks;
}

std::string NetworkText(const LocalNetwork& network) {
  return DottedQuad(network.address & network.netmask) + "/" + std::to_string(std::popcount(network.netmask));
}

bool ResolveIPv4(const std::string& host, uint32_t& address, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type keeps the resolver from listing an address once for each type. The port and
  // type don't matter otherwise, as just the address is read.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (failed != 0 || !result) {
    why = failed ? gai_strerror(failed) : "no IPv4 address";
    return false;
  }
  // The address is copied out before the list is freed. On the failing path above, address keeps
  // its old value.
  address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(result);
  return true;
}

std::string DottedQuad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The value is built up one part at a time and stored in address at the very end, so a refused
// text leaves the caller's variable as it was.
bool ParseIPv4(const std::string& text, uint32_t& address) {
  if (text.empty() || text.size() > 15) return false;
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int part = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      part = part * 10 + (text[i] - '0');
      ++i;
      // Stopping at the fourth digit also keeps part far from overflow. Leading zeros are taken as
      // decimal: "010" is 10.
      if (++digits > 3) return false;
    }
    if (part > 255) return false;
    value = value << 8 | static_cast<uint32_t>(part);
    // A dot must follow the first three parts but not the fourth, so "1.2.3.4." leaves the loop
    // with one character over and is refused below.
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  address = value;
  return true;
}

sockaddr_in SocketAddress(uint32_t address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The cast keeps the low 16 bits, so port must already be 0 to 65535.
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(address);
  return to;
}

bool IsPublicIPv4(uint32_t address) {
  for (const Range& range : NotPublic) {
    const uint32_t mask = ~uint32_t{0} << (32 - range.bits);
    if ((address & mask) == range.first) return false;
  }
  return true;
}

bool IsPublicIPv4(const std::string& text) {
  uint32_t address;
  // The order matters: parsed first, address has a value before it is tested. A text that is no
  // address counts as not public.
  return ParseIPv4(text, address) && IsPublicIPv4(address);
}

// An empty list gives true, as does one whose texts don't parse.
bool NeedsRouter(const std::vector<std::string>& ownAddresses) {
  for (const std::string& address : ownAddresses)
    if (IsPublicIPv4(address)) return false;
  return true;
}

std::string LanAddressFor(const std::vector<std::string>& ownAddresses) {
  for (const std::string& address : ownAddresses) {
    uint32_t parsed;
    // IsPrivate is narrower than the NotPublic table: carrier NAT, link-local and loopback
    // addresses are passed over here.
    if (ParseIPv4(address, parsed) && IsPrivate(parsed)) return address;
  }
  return "";
}
