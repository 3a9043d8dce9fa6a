// SPDX-License-Identifier: GPL-2.0-or-later
// The seat's line watched while the joining side's game runs.
#include "runner/seat_line.h"

#include <signal.h>

#include <utility>

#include "files/printable.h"

// Turns what the seat's line reports into a decision to end the joining side's game, and
// afterwards into the words that explain that end. While the game runs, the watch's stopWanted
// question calls Step, which leaves what it learnt in ending_ and lineGone_; Told reads both once
// the program has ended. The callback holds this object's address, so the object has to stay in
// place until the run is over.
SeatLine::SeatLine(SeatClaim& seat, SeatPlay play) : play_(std::move(play)), line_(seat) {
  watch_.wakeFd = line_.WakeFd();
  watch_.stopWanted = [this] { return Step(); };
}

bool SeatLine::Step() {
  for (const LineNews news : line_.TakeNews()) {
    // The first ending stands: a LineGone after ServerRestarted in the same batch neither asks the
    // engine nor changes what Told says.
    if (ending_ != Playing) break;
    if (news == LineNews::Begun) begun_ = true;
    if (news == LineNews::ServerRestarted) ending_ = ServerRestarted;
    if (news != LineNews::LineGone || lineGone_) continue;
    // Set before the question, so a repeated LineGone cannot ask or speak twice.
    lineGone_ = true;
    if (begun_ || !play_.tellsBegun || !play_.askHostEngine) {
      if (!begun_) Say(Outcome().Line(play_.host + "'s kob went (its seat's line is gone); the game goes on"));
      continue;
    }
    const Answer engine = play_.askHostEngine();
    if (engine == Answer::No) {
      ending_ = HostEndedBeforeBegun;
    } else if (engine == Answer::Yes) {
      Say(Outcome().Line(play_.host + "'s kob went (its seat's line is gone), but its game still answers: it goes on"));
    }
    // Stopped: an end signal came during the question; it is passed on to
    // the game once the wait has it again.
  }
  return ending_ != Playing;
}

Outcome SeatLine::Told(const ProgramEnd& end) const {
  switch (ending_) {
    case HostEndedBeforeBegun:
      return {1, play_.host +
                     "'s game ended before it began: its host went; to join when it hosts again: " + play_.command};
    case ServerRestarted:
      return {1, "the relay " + play_.host + "'s server ended; the same command joins the next game: " + play_.command};
    case Playing:
      break;
  }
  const bool endedBadly = end.started && (end.signaled || end.code != 0);
  // An exit code of 1 after the line went is put down to the host; a code of 0 is not.
  if (lineGone_ && endedBadly && !end.passedOn) return {1, play_.host + "'s game ended: its host went"};
  return {};
}

std::string JoinAgainCommand(const RunOptions& options) {
  std::string command = options.runner == RunOptions::DosBox ? "kob --dosbox" : "kob --native";
  if (options.engineChosen && options.engine == RunOptions::Crispy) command += " --engine crispy";
  // Returns before --peer, so the command searches anew.
  if (options.join) return command + (options.joinName.empty() ? " --join" : " --join=" + Printable(options.joinName));
  command += " --peer " + Printable(options.peerHost);
  if (options.peerPort) command += ":" + std::to_string(options.peerPort);
  return command;
}
