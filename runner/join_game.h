// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side's wait for its host, for both runners: it asks the
// host's kob for its game first, takes it, claims a seat, and then waits
// for the host's program to answer, all under the one bound of --wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launch/record.h"
#include "net/description.h"
#include "net/description_service.h"
#include "net/probes.h"
#include "runner/runner.h"
#include "runner/share_wads.h"
#include "runner/take_game.h"

// What a runner gives the joining side's steps.
struct JoinSteps {
  std::string what;  // the waiting line's words: "the game at 10.77.0.1:2342"
  uint32_t host = 0;
  int port = 0;  // the game's port; kob's description is on the next one
  int waitSeconds = DefaultWaitSeconds;
  // The host's program's own answer, for the launch as it stands now
  // (prepare readies it for the game taken).
  std::function<Answer()> askProgram;
  // This computer's IWAD for a game as its runner takes it: false when
  // there is none; text names it for a line ("Freedoom's freedoom2.wad").
  std::function<bool(const std::string& game, std::string& path, std::string& text)> iwadFor;
  // Whether an engine program is installed (the native runner's); null
  // when the runner has no engine families.
  std::function<bool(const std::string& program)> installed;
  // Checks the game taken as the runner checks a launch before it starts,
  // and readies what runs it: 0, or kob's exit status once it said why.
  std::function<int(const LaunchRecord&, const RunOptions&)> prepare;
  // The picked computers as the launch files name them (the runner may
  // have put their resolved addresses into the launch).
  std::vector<LaunchRecord::Host> writtenHosts;
  // How a fetch of the host's WAD files is asked about and shown.
  FetchSteps fetch = TerminalFetchSteps();
};

// Waits for the host under the bound of steps.waitSeconds. A host whose
// kob describes its game: launch and options become that game (its launch
// files written again, one line saying what was taken), a seat is claimed
// (held in seat until the game ends), and the wait goes on for the host's
// program. One whose kob does not: the wait is for its program alone, and
// a line says kob could not check the game. Returns 0 when the game may
// start; else kob's exit status, nothing started (a refusal leaves the
// launch files as they were).
int JoinHostGame(const JoinSteps& steps, LaunchRecord& launch, RunOptions& options, SeatClaim& seat);

// What this computer has for the host's game: its IWAD's digest, the files
// that may be the host's WAD files (each read only when its size is one of
// theirs) and which engine families are installed.
JoinerFacts GatherJoinerFacts(const GameDescription& host, const LaunchRecord& own, const JoinSteps& steps);
