// SPDX-License-Identifier: GPL-2.0-or-later
// What each runner (DOSBox, the native engines, the relay) fills in for the
// session (runner/session.h), which calls it phase by phase, and what a
// phase gives back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/record.h"
#include "net/probes.h"
#include "process/process.h"
#include "runner/join_block.h"
#include "runner/runner.h"

class DescriptionServer;

// The game a session plays: the launch and kob's options, as the phases
// settle them (a TCP/IP host chosen, a game found by --join, a game taken
// from the host); and this computer's addresses, read once for all that
// asks.
struct SessionGame {
  LaunchRecord launch;
  RunOptions options;
  std::vector<std::string> ownAddresses;
  // What may end the game before it ends by itself (the joining side's
  // seat's line, runner/seat_line.h), for the runner's Start to hand to
  // RunProgram; null for none.
  const ProgramWatch* watch = nullptr;
};

// What a phase decided: go on (status 0) or stop with kob's exit status;
// and the lines it has to say either way. The session says them (Say), so a
// decision can be read without a terminal.
struct Outcome {
  int status = 0;
  std::vector<std::string> lines;  // on stderr, each after "kob: " (a warning's begin "warning: ")
  std::vector<std::string> shown;  // on stdout, as they are, before those

  Outcome() = default;
  Outcome(int stopStatus, std::string line) : status(stopStatus) { Line(std::move(line)); }
  Outcome& Line(std::string line) {
    if (!line.empty()) lines.push_back(std::move(line));
    return *this;
  }
  Outcome& Warning(const std::string& line) { return line.empty() ? *this : Line("warning: " + line); }
  Outcome& Show(std::string line) {
    shown.push_back(std::move(line));
    return *this;
  }
  // Adds what another phase said after this one's; its stop stands.
  Outcome& Then(const Outcome& next) {
    lines.insert(lines.end(), next.lines.begin(), next.lines.end());
    shown.insert(shown.end(), next.shown.begin(), next.shown.end());
    if (next.status) status = next.status;
    return *this;
  }
  bool Stops() const { return status != 0; }
};

// Stops with status, saying why, when there is a why; else goes on.
inline Outcome StopFor(const std::string& why, int status = 1) { return {why.empty() ? 0 : status, why}; }

// Says an outcome's lines, the one place the runners' lines go out, and
// gives its status: 0 to go on.
int Say(const Outcome& outcome);

// What this computer has for a game described by another kob, as its runner
// finds it: what a joining side compares with its host's game, and a
// hosting side with another host's.
class GameFacts {
 public:
  virtual ~GameFacts() = default;
  // This computer's IWAD for a game as the runner takes it: false when
  // there is none; text names it for a line ("Freedoom's freedoom2.wad").
  virtual bool IwadFor(const std::string& game, std::string& path, std::string& text) const = 0;
  // Whether an engine program is installed; false for a runner without
  // engine families.
  virtual bool Installed(const std::string& /*program*/) const { return false; }
};

// Something the hosting side serves for as long as it lives (the game's
// description, the answers to --join).
class Served {
 public:
  virtual ~Served() = default;
  // The server of the game's description that holds the players' seats,
  // when this is one: the session tells it the engine's count.
  virtual DescriptionServer* Seats() { return nullptr; }
};

// Who this computer is in the game.
enum class Side { Alone, Host, Join, Relay };

// Where a joining side finds its host's game.
struct HostGame {
  uint32_t address = 0;  // host order
  int port = 0;          // the game's port; kob's description is on the next one
};

// The runner's part of each phase, in the order the session calls them.
class SessionRunner : public GameFacts {
 public:
  // Who this computer is in the game as it stands; Join with a host still
  // to be found while Searches.
  virtual Side SideOf(const SessionGame& game) const = 0;
  // Whether the game to join is first looked for on the network (--join).
  virtual bool Searches(const SessionGame& /*game*/) const { return false; }

  // Refuses what the runner cannot run and settles what the launch leaves
  // open (a TCP/IP game's host). Once, first.
  virtual Outcome Settle(SessionGame& game) = 0;
  // Checks what the game needs, and readies its command; again for the
  // game found by --join and for the game taken from the host.
  virtual Outcome Check(const SessionGame& /*game*/) { return {}; }
  // Readies what runs the game once it is settled (a configuration written,
  // the program found, the host's address).
  virtual Outcome Ready(const SessionGame& game) = 0;

  // The hosting side: the game's description, served for as long as what
  // it returns lives; info has the block's words so far and gets what the
  // block says of the description. The relay's holds the players' seats.
  virtual std::unique_ptr<Served> Describe(const SessionGame& game, HostInfo& info) = 0;
  // The --engine word of the family that runs, for the others' command;
  // "" for the default family and DOSBox.
  virtual std::string EngineWord() const { return ""; }
  // What is shown of what starts: on the hosting side above its block, on
  // the others once nothing stands in its way.
  virtual Outcome Heading(const SessionGame& /*game*/) const { return {}; }

  // The joining side: where its host is, and its host's program's own
  // answer, for the game as it stands (a runner that never joins leaves
  // them).
  virtual HostGame Host(const SessionGame& /*game*/) const { return {}; }
  virtual Answer AskProgram(const SessionGame& /*game*/) { return Answer::No; }
  // The hosting side's question to its own engine (the relay's to its
  // server) of how many players it has: the engine's display-less query
  // (argv), asked now and then while the game runs; {} when nothing can ask
  // it (DOSBox), and the seats then live by their lines alone.
  virtual std::vector<std::string> EngineQuery(const SessionGame& /*game*/) const { return {}; }

  // Whether a host of this runner counts its engine's players, so that the
  // seat's line tells when its game has begun (the native engines), and
  // AskProgram may ask whether the host's game is still there.
  virtual bool HostCountsPlayers() const { return false; }
  // Readies what runs the game taken from the host.
  virtual Outcome Took(const SessionGame& /*game*/) { return {}; }

  // Runs the game until it ends. What kob watches meanwhile (a seat's line
  // to its host, the hosting engine asked now and then) belongs to the
  // session's play phase, around this call.
  virtual ProgramEnd Start(const SessionGame& game) = 0;
  // What is said of the end once all is torn down, and kob's exit status.
  virtual Outcome Ended(const ProgramEnd& end) = 0;
};
