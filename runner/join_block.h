// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting side's join block: what the others need to join this game,
// printed before the engine or DOSBox starts.
#pragma once

#include <string>
#include <vector>

#include "model/record.h"
#include "runner/runner.h"

// Everything the block says, measured before the game starts.
struct HostInfo {
  std::string game;  // as the launch records it: DOOM, DOOM2, HERETIC, HEXEN
  int players = 2;
  std::string link;  // "IPX", "the serial link", "TCP/IP" ...
  RunOptions::Runner runner = RunOptions::Native;
  std::string engine;            // the --engine word the others give; "" for the default family
  const char* protocol = "UDP";  // "UDP" or "TCP"
  int port = EngineDefaultPort;
  int defaultPort = EngineDefaultPort;  // the runner's default, which the others need not type
  bool tcpip = false;                   // the others start from their own KOB.LST, not with --peer
  bool joinServes = false;              // --join finds this game on the local network (kob answers its search)
  std::string joinNote;                 // why --join does not find it, when that is worth a line; or ""
  std::vector<std::string> addresses;   // this computer's IPv4 addresses, loopback last
  // The TCP port of kob's description of the game (0 when none is served),
  // and the line that says why none is, or "".
  int describePort = 0;
  std::string describeNote;
  // A router's mapping of the port, when one was asked for: the outside
  // address and port the router reported ("" and 0 when none), and the
  // lines that say how it went (each without its line end).
  std::string publicAddress;
  int publicPort = 0;
  std::vector<std::string> routerLines;
};

// What the block says of a hosted launch, before the router is asked:
// the game, the link and its protocol and port, this computer's addresses.
// engine: the --engine word of the family that really runs ("" for the
// default family, and for DOSBox).
HostInfo MakeHostInfo(const LaunchRecord& launch, const RunOptions& options,
                      const std::vector<std::string>& ownAddresses, const std::string& engine);

// The block printed before the engine or DOSBox starts, each line ending in
// "\n". A pure function of info: it prints nothing it is not given.
std::string HostBlockText(const HostInfo& info);

// The block of kob --serve, each line ending in "\n": what this computer
// relays, the command the players type with its addresses, that no router
// needs to open anything for them, and what this computer's firewall (or a
// cloud provider's one-to-one NAT) must let in. Asks no router.
std::string RelayBlockText(const HostInfo& info);

// The game's name as players know it ("DOOM 2" for DOOM2).
std::string GameTitle(const std::string& game);
