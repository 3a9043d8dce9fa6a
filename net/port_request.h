// SPDX-License-Identifier: GPL-2.0-or-later
// The port kob asks a home router to forward, and what became of the
// request: what kob's router session and its helper's lines both speak of.
#pragma once

#include <string>

// The port kob asks the router to forward to this computer.
struct PortRequest {
  enum Protocol { UDP, TCP };
  bool wanted = false;  // false: nothing is asked of any router
  int port = 0;         // this computer's port, and the outside port asked for
  Protocol protocol = UDP;
};

const char* ProtocolName(PortRequest::Protocol protocol);  // "UDP", "TCP"

// The longest lease kob keeps to: a router that grants more (NAT-PMP counts
// up to 2^32 - 1 seconds) is renewed as if it had granted this.
constexpr int LongestLeaseSeconds = 86400;

// What became of the request.
struct PortMapResult {
  enum Outcome {
    NotAsked,  // no request, or this computer has a public address itself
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
