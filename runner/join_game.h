// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side's wait for its host, for both runners: it asks the
// host's kob for its game first, takes it, claims a seat, and then waits
// for the host's program to answer, all under the one bound of --wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"
#include "net/description.h"
#include "net/description_service.h"
#include "net/probes.h"
#include "runner/runner.h"
#include "runner/session_runner.h"
#include "runner/take_game.h"

// Where the joining side waits and how long.
struct JoinTarget {
  std::string what;  // the waiting line's words: "the game at 10.77.0.1:2342"
  uint32_t host = 0;
  int port = 0;  // the game's port; kob's description is on the next one
  int waitSeconds = DefaultWaitSeconds;
  // The picked computers as the launch files name them (the runner may
  // have put their resolved addresses into the launch).
  std::vector<LaunchRecord::Host> writtenHosts;
  // This side's runner, and the other runner's description port less one
  // when no port was given (0 else): a host of the other runner found
  // there is refused at once, naming the runner to start.
  GameDescription::Runner runner = GameDescription::Native;
  int otherRunnerPort = 0;
};

// The host whose game was taken, as the lines name it.
struct JoinedHost {
  std::string label;  // its computer's name, else its address
};

// Waits for the host under the bound of target.waitSeconds, asking the
// runner's AskProgram for the host's program. A host whose kob describes
// its game: the game becomes that game, checked by the runner's Check (its launch
// files written again, one line saying what was taken), a seat is claimed
// (held in seat until the game ends), and the wait goes on for the host's
// program. One whose kob does not: the wait is for its program alone, and
// a line says kob could not check the game. The description and the seat
// come on one connection (DESCRIBE+CLAIM); a host that says its engine is
// up is not waited for any further. Returns 0 when the game may start
// (joined names the host); else kob's exit status, nothing started (a
// refusal leaves the launch files as they were).
int JoinHostGame(SessionRunner& runner, const JoinTarget& target, SessionGame& game, SeatClaim& seat,
                 JoinedHost& joined);

// What this computer has for the host's game: its IWAD's digest, the files
// that may be the host's WAD files (each read only when its size is one of
// theirs) and which engine families are installed.
JoinerFacts GatherJoinerFacts(const GameDescription& host, const LaunchRecord& own, const GameFacts& facts);
