// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side's seat while its game runs: the seat's line to the host
// watched, and what kob does and says when the host or the relay's server
// goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/description_service.h"
#include "net/probes.h"
#include "process/process.h"
#include "runner/runner.h"
#include "runner/session_runner.h"

// What the watch knows of the game it plays.
struct SeatPlay {
  std::string host;     // the host as the lines name it: "alpha"
  std::string command;  // the command that joins again: "kob --native --peer alpha"
  // The host's game begins once its engine has every player, and its line
  // says when (a native engine's host that tells news): before that, a
  // line gone asks the host's engine whether the game is still there.
  bool tellsBegun = false;
  std::function<Answer()> askHostEngine;
};

// Watches the seat's line while the game runs (Watch goes to RunProgram):
// - RESTART (a relay's server ended): the game is ended, and one line says
//   that the same command joins the next game;
// - the line gone before the game began: the host's engine is asked; gone
//   too, the game is ended and one line says that the host's game ended
//   before it began, and the command to start again; still there, one line
//   says the host's kob went, and the game goes on;
// - the line gone after the game began, or with a host that tells nothing:
//   the game goes on; when it then ends badly, its end is told as the
//   host's going.
class SeatLine {
 public:
  SeatLine(SeatClaim& seat, SeatPlay play);
  const ProgramWatch* Watch() const { return &watch_; }
  // What is said of the game's end before the runner's own lines; stops
  // with status 1 when the game ended for its host.
  Outcome Told(const ProgramEnd& end) const;

 private:
  bool Step();  // the watch's question: true to end the game

  SeatPlay play_;
  LineWatch line_;
  ProgramWatch watch_;
  bool begun_ = false;
  bool lineGone_ = false;
  enum Ending { Playing, HostEndedBeforeBegun, ServerRestarted } ending_ = Playing;
};

// The command that joins the same game again, as the player typed it.
std::string JoinAgainCommand(const RunOptions& options);
