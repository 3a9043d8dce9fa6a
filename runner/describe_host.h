// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting side describes its game: the description made from the
// launch and the files the game loads, served on the hosting port + 1 for
// as long as the game is hosted, and the line that counts the players who
// claimed a seat.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/record.h"
#include "net/description.h"
#include "net/description_service.h"
#include "net/wad_share.h"
#include "runner/join_block.h"
#include "runner/runner.h"
#include "runner/session_runner.h"

// The files a hosted game loads, as this computer found them.
struct HostedFiles {
  std::string iwad;  // its path
  bool freedoom = false;
  std::vector<std::string> wads;  // paths, in the order the game loads them
};

// The description of the hosted game for the family that runs (NoFamily
// for DOSBox); false with the reason in why when it cannot be described (a
// file without a DOS 8.3 name, a number a hand-edited KOB.CFG put out of
// range).
bool DescribeHostedGame(const LaunchRecord& launch, const RunOptions& options, GameDescription::Family family,
                        const HostedFiles& files, GameDescription& description, std::string& why);

// "Players: 2 of 3: beta 10.77.0.2" (the host counts itself; only the
// others are named).
std::string PlayersLine(int taken, int of, const std::vector<HeldSeat>& seats);

// How long a joiner's game has, past its wait, to start and join the
// host's engine before an unconfirmed seat is given back.
constexpr int GameStartSeconds = 15;
// The seat rules a hosting side keeps: with an engine that counts its
// players (counted), one unconfirmed seat an address, given back past the
// wait (--wait, as this side has it) plus GameStartSeconds. Without
// (DOSBox), nothing ever confirms a seat, so a bound for each address would
// keep a second player behind one router out for good: every seat lives
// by its line alone.
SeatRules HostSeatRules(const RunOptions& options, bool counted);

// Why a seat was given back, for a line: "left", "left (its line went
// silent)".
std::string GoneWords(GoneSeat::Why why);

// The host's lines for a change of its seats: the seats that went, each
// with why, the players' line when seats came or went, and the game's
// beginning.
std::vector<std::string> HostSeatLines(const SeatChange& change);

// The hosting port leaves room for the description's port; else the line
// that refuses it.
std::string DescriptionPortRefusal(const RunOptions& options);

// Serves the description for as long as it lives, keeping the seat rules,
// printing the host's seat lines on stdout each time seats come or go
// (HostSeatLines). Tells info what the join block says of it: the port, or
// why there is none.
class HostedDescription : public Served {
 public:
  HostedDescription(const LaunchRecord& launch, const RunOptions& options, GameDescription::Family family,
                    const HostedFiles& files, SeatRules rules, HostInfo& info);
  DescriptionServer* Seats() override { return server_.get(); }
  ~HostedDescription() override;
  HostedDescription(const HostedDescription&) = delete;
  HostedDescription& operator=(const HostedDescription&) = delete;

 private:
  std::unique_ptr<WadShare> share_;  // outlives the server that hands it fetches
  std::unique_ptr<DescriptionServer> server_;
};
