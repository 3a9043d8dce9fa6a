// SPDX-License-Identifier: GPL-2.0-or-later
// One run of a runner, hosting, joining or relaying: the session owns the
// order of the phases and their teardown in reverse, whatever ends it (the
// game's end, a refusal, a signal, an error). Each runner fills in its part
// of the phases (runner/session_runner.h):
//
//   settle   refuse what cannot run; settle the launch (a TCP/IP host)
//   check    what the game needs; --join's search first finds the game
//   ready    what runs it (a configuration, the program, the host's address)
//   host     the description served, --join answered, the router asked,
//            the join block shown (the relay: its seats and its block)
//   join     the host's game taken, a seat claimed, the host waited for
//   play     the game run (DOSBox, the engine, the relay); a hosting
//            side's engine asked meanwhile how many players it has, for
//            the seats (EngineQuery, runner/engine_count.h)
//   end      torn down in reverse (seat, router, answers, description),
//            the end told, kob ended by a signal passed on
//
// What is to come goes in one place each: a seat's line to the host, watched
// while the engine runs, in the play phase (the session holds the seat); WAD
// files fetched
// from the host, in the join phase before the runner's check of the game
// taken and the seat's claim (join_game, share_wads).
#pragma once

#include "runner/session_runner.h"

// Plays the launch with the runner: kob's exit status.
int RunSession(SessionRunner& runner, const LaunchRecord& launch, const RunOptions& options);
