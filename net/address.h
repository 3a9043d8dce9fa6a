// SPDX-License-Identifier: GPL-2.0-or-later
// IPv4 addresses: this computer's own, a host name resolved, dotted quads
// read and written, and which addresses others on the internet can reach.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

// This computer's IPv4 addresses, dotted, of the interfaces that are up:
// the others first in the system's order, loopback last; no address twice.
std::vector<std::string> LocalIPv4Addresses();
bool IsLoopback(const std::string& dotted);

// One IPv4 network this computer is on, all in host order.
struct LocalNetwork {
  uint32_t address = 0;
  uint32_t netmask = 0;
  uint32_t broadcast = 0;  // where a datagram reaches every computer of it
};
// The networks of the interfaces that are up and reach others by broadcast,
// and the loopback network (127.255.255.255 reaches every program of this
// computer): the others first in the system's order, loopback last; no
// broadcast address twice. An address added without a broadcast address of
// its own gets its network's highest address; point-to-point links and
// networks of one or two addresses have none and are left out.
std::vector<LocalNetwork> LocalIPv4Networks();
// The network as it is written, "10.77.0.0/24".
std::string NetworkText(const LocalNetwork& network);

// A host name or dotted quad resolved to one IPv4 address (host order);
// false with the resolver's reason in why.
bool ResolveIPv4(const std::string& host, uint32_t& address, std::string& why);
std::string DottedQuad(uint32_t address);

// A dotted-quad IPv4 address as a router or an interface reports it: four
// decimal numbers 0-255, nothing else, at most 15 characters. false for
// anything else, an empty text or one longer than the bound included.
bool ParseIPv4(const std::string& text, uint32_t& address);  // address in host byte order

// The socket address of an IPv4 address (host order) and port.
sockaddr_in SocketAddress(uint32_t address, int port);

// An address that others on the internet can reach: none of the private,
// shared (carrier NAT), loopback, link-local, documentation, multicast and
// reserved ranges.
bool IsPublicIPv4(uint32_t address);
bool IsPublicIPv4(const std::string& text);

// A router is only asked when none of this computer's IPv4 addresses is
// public (a computer with one is reached directly).
bool NeedsRouter(const std::vector<std::string>& ownAddresses);

// The LAN address to name in the advice to forward the port by hand: the
// first private address, "" when there is none.
std::string LanAddressFor(const std::vector<std::string>& ownAddresses);
