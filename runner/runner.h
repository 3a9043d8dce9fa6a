// SPDX-License-Identifier: GPL-2.0-or-later
// The runners of a written launch and the options that steer them: after
// the panel has ended, they start what KOBLAN.BAT would start under DOS, in
// DOSBox or in a native engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/fetched.h"
#include "model/record.h"
#include "net/discovery.h"

// How long a joining side waits for its host without --wait, in seconds.
constexpr int DefaultWaitSeconds = 120;
// The native engines' own UDP port.
constexpr int EngineDefaultPort = 2342;
// The port of DOSBox's IPX tunnel and null-modem link when --port and --peer
// name none. DOSBox's own defaults (213, 23) are below 1024, which only root
// may open.
constexpr int DosBoxDefaultPort = 19900;
constexpr int LongestWaitSeconds = 86400;

// kob's own options that choose and steer a runner.
// A choice among rows shown, each given as its fields (the first gives way
// when a row is too wide): the index picked, -1 for none.
using GameListPicker = std::function<int(const std::vector<std::vector<std::string>>& rows)>;
// Whether to fetch the host's WAD files this computer lacks: true for yes.
using FetchQuestion = std::function<bool(const std::string& host, const std::vector<OfferedFile>& files)>;
// Shows the fetch of file index (from 1) of count while progress says it
// goes on, telling the bytes so far and in all: false when the player
// stopped it first.
using FetchWatch = std::function<bool(const std::string& host, const std::string& file, size_t index, size_t count,
                                      const std::function<bool(uint64_t& done, uint64_t& total)>& progress)>;

struct RunOptions {
  enum Runner { NoRunner, DosBox, Native };
  Runner runner = NoRunner;
  // --engine NAME: the family of native engines (chocolate-doom ... or
  // crispy-doom ...). Without --engine the other family stands in when the
  // default one is not installed.
  enum Engine { Chocolate, Crispy };
  Engine engine = Chocolate;
  bool engineChosen = false;             // --engine was given
  std::string peerHost;                  // --peer HOST[:PORT]: the computer to join; "" to host
  int peerPort = 0;                      // its port, 0 for the runner's default
  int port = 0;                          // --port N: the port of the hosting side, 0 for the default
  bool join = false;                     // --join: find the game on the local network, no address typed
  std::string joinName;                  // --join=NAME: the game of that computer only; "" for any
  int waitSeconds = DefaultWaitSeconds;  // --wait SECONDS: how long a joining side waits for its host
  size_t tcpHost = 0;                    // TCP/IP: the index in the launch's hosts of the hosting computer
  bool noUpnp = false;                   // --no-upnp: ask no router to open the hosting side's port
  bool serve = false;                    // --serve: relay the game the panel chose instead of playing it
  bool fetch = false;                    // --fetch: fetch a named host's WAD files without asking
  bool noShare = false;                  // --no-share: offer joiners none of the game's WAD files
  // kob's discovery: the UDP port a hosting side answers on and searches
  // send to, 0 for none at all (--no-discovery); and where a search goes,
  // every network of this computer when empty (the tests keep theirs on
  // loopback, on a port of their own).
  int discoveryPort = DiscoveryPort;
  std::vector<uint32_t> discoveryDestinations;
  // --join's choice among the games found, handed in by the program (the
  // panel's picker): the index of the row picked, -1 for none.
  GameListPicker pickGame;
  // The summary of the launch (what KOBLAN.BAT starts, what the game gets)
  // for a side that may take its host's game (--peer, --join, TCP/IP), said
  // by the session once the game is settled, after the host's game was
  // taken, so that it tells the launch that runs. Null: said already.
  void (*tellLaunch)(const LaunchRecord& launch, const RunOptions& options) = nullptr;
  // The question whether to fetch the host's WAD files, and the bar while
  // they come, handed in by the program (the panel's windows).
  FetchQuestion askFetch;
  FetchWatch watchFetch;
};

// The runner's own port, which the others need not type.
int DefaultPort(RunOptions::Runner runner);
// The hosting side's port: --port, else the runner's default.
int HostingPort(const RunOptions& options);

// --wait's value: a whole number of seconds, 1 to LongestWaitSeconds, in
// decimal digits only; 0 when it is not one.
int ParseWaitSeconds(const std::string& text);

// Each runner starts the launch the panel has written, after the terminal
// has been restored, and returns the exit status kob ends with. A runner that
// cannot start the launch says why in one line on stderr and returns non-zero.
int RunDosBox(const LaunchRecord& launch, const RunOptions& options);
int RunNative(const LaunchRecord& launch, const RunOptions& options);
// kob --serve: the relay of the launch's game (runner/relay.h).
int RunRelay(const LaunchRecord& launch, const RunOptions& options);
