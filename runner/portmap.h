// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the hosting side's port on a home router, so that players outside
// the local network can join: which port, what the router's answers are
// worth, when to renew the lease, and what the player is told. Everything
// here decides and starts nothing; runner/router.cpp talks to the router.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "runner/network.h"
#include "runner/runner.h"

// The port kob asks the router to forward to this computer.
struct PortRequest {
  enum Protocol { UDP, TCP };
  bool wanted = false;  // false: nothing is asked of any router
  int port = 0;         // this computer's port, and the outside port asked for
  Protocol protocol = UDP;
};

const char* ProtocolName(PortRequest::Protocol protocol);  // "UDP", "TCP"

// What the run hosts, if anything: only a hosting side maps, and only when
// --no-upnp is not given. hosting comes from the runner, which knows who
// hosts (with --native a TCP/IP game or a modem game may make this computer
// the joining side without --peer).
PortRequest PortToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting);

// A dotted-quad IPv4 address as a router or an interface reports it: four
// decimal numbers 0-255, nothing else, at most 15 characters. false for
// anything else, an empty text or one longer than the bound included.
bool ParseIPv4(const std::string& text, uint32_t& address);  // address in host byte order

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

// A mapping of the asked port that the router already holds: one to the same
// port of this computer (left by an earlier run that was killed) is replaced;
// one to another computer, or to another program's port here, is someone
// else's.
enum class ExistingMapping { None, Ours, Others };
ExistingMapping JudgeExisting(bool found, const std::string& internalClient, int internalPort,
                              const std::string& ownAddress, int ownPort);

// The lease kob asks for, in seconds; renewed while the game runs.
constexpr int LeaseSeconds = 3600;
// When to renew a lease the router granted: half-way, and never sooner than
// a minute (a router that grants seconds is not asked in a loop). 0 for a
// permanent mapping (lease 0), which needs no renewal.
int RenewAfterSeconds(int grantedLease);

// The bound of the whole talk with the router before the game starts: a LAN
// with no router waits this long at most.
constexpr int DiscoveryMilliseconds = 2000;
// The part of it the UPnP search takes; NAT-PMP gets the rest.
constexpr int UpnpSearchMilliseconds = 1000;

// What became of the request.
struct PortMapResult {
  enum Outcome {
    NotAsked,        // no request, or this computer has a public address itself
    Mapped,
    NoRouter,        // nothing answered, neither UPnP nor NAT-PMP
    TooSlow,         // a router began to answer but not within the bound
    Refused,         // the router said no (code: its error)
    Taken,           // the outside port goes to another computer
    PrivateOutside,  // the router's own outside address is private (a carrier's NAT)
    BadAnswer,       // the router's answer made no sense
  };
  Outcome outcome = NotAsked;
  const char* method = "";    // "UPnP" or "NAT-PMP", when a router answered
  std::string publicAddress;  // Mapped: the router's outside address, checked public
  int externalPort = 0;       // Mapped: the outside port the router granted
  int leaseSeconds = 0;       // Mapped: the lease granted, 0 for permanent
  std::string lanAddress;     // the address the router sees this computer at, or the LAN's
  int code = 0;               // Refused: the router's error code, when it gave one
};

// The one line for the hosting side's block: with a mapping that the port is
// open until the game ends; without one why not and what to do. "" when
// nothing was asked. Every word from the router is in its checked form.
std::string PortMapLine(const PortMapResult& result, const PortRequest& request);

// What the hosting side's block says of the router: with a mapping the
// outside address (checked, in its safe form) and port for the command of
// the players outside, and in every case that asked the one line above.
void AddPortMapping(HostInfo& info, const PortMapResult& result, const PortRequest& request);
