// SPDX-License-Identifier: GPL-2.0-or-later
// Hosting kobs on loopback for the tests of --join: each serves its game's
// description on a free port and answers kob's discovery on the test's own
// port, which searches reach through the loopback's broadcast address only.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "files/digest.h"
#include "net/description.h"
#include "net/description_service.h"
#include "net/discovery.h"
#include "runner_fixture.h"

constexpr uint32_t LoopbackBroadcast = 0x7FFFFFFF;  // 127.255.255.255

// A port of 127.0.0.1 that was free a moment ago (SOCK_DGRAM or
// SOCK_STREAM); 0 when none was found.
inline int FreeLoopbackPort(int type) {
  int port = 0;
  const int s = LoopbackSocket(type, port);
  if (s < 0) return 0;
  close(s);
  return port;
}

// The options of a runner that searches on loopback alone, on a discovery
// port of the test's own.
inline RunOptions LoopbackSearch(RunOptions options) {
  options.discoveryPort = FreeLoopbackPort(SOCK_DGRAM);
  options.discoveryDestinations = {LoopbackBroadcast};
  return options;
}

// A native DOOM 2 game over IPX hosted by `host` ("" for no name), its IWAD
// of that size and SHA-1.
inline GameDescription HostedGame(const std::string& host, int players = 2,
                                  const FileDigest& iwad = {4, std::string(40, 'a')}) {
  GameDescription d;
  d.runner = GameDescription::Native;
  d.family = GameDescription::Chocolate;
  d.game = "DOOM2";
  d.connection = GameDescription::IPX;
  d.players = players;
  d.iwad = {"DOOM2.WAD", iwad.size, iwad.sha1};
  d.hostName = host;
  return d;
}

// A hosting kob on loopback: its description on the port after gamePort
// (after a free one when none is given), its answer on the discovery port.
// A game whose port is set already keeps it: its description does not fit
// the answer then.
class LoopbackHost {
 public:
  LoopbackHost(GameDescription game, int discoveryPort, int gamePort = 0) {
    // A port found free can be taken by another program before it is bound
    // (on any of this computer's addresses): a few tries, each on another.
    int port = 0;
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port = gamePort ? gamePort + 1 : FreeLoopbackPort(SOCK_STREAM);
      description_ = game;
      if (description_.port == 0) description_.port = port - 1;
      server_ = std::make_unique<DescriptionServer>(description_, nullptr);
      std::string why;
      ready_ = port > 1 && server_->Start(port, why);
      if (gamePort) break;
    }
    responder_ = std::make_unique<DiscoveryResponder>(port, discoveryPort);
    ready_ = ready_ && responder_->Ready();
    gamePort_ = port - 1;
  }
  bool Ready() const { return ready_; }
  // Claims the seats left, as joiners that took the game: false when one
  // was not granted.
  bool Fill() {
    for (int taken = 1; taken < description_.players; ++taken) {
      seats_.push_back(SeatClaim::Ask(0x7F000001, gamePort_ + 1, "joiner" + std::to_string(taken)));
      if (seats_.back().outcome != SeatClaim::Granted) return false;
    }
    return true;
  }
  // The game's port: where --peer joins it.
  int GamePort() const { return gamePort_; }
  const GameDescription& Description() const { return description_; }

 private:
  GameDescription description_;
  std::unique_ptr<DescriptionServer> server_;
  std::unique_ptr<DiscoveryResponder> responder_;
  std::vector<SeatClaim> seats_;
  bool ready_ = false;
  int gamePort_ = 0;
};
