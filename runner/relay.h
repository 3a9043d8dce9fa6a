// SPDX-License-Identifier: GPL-2.0-or-later
// kob --serve: the relay of an IPX game on a computer that every player
// reaches, so that no player's router needs to let anything in. With
// --native it is the engine family's dedicated server, with --dosbox DOSBox
// running its IPX tunnel server alone; kob describes the game, takes the
// players' seats and keeps the relay going, game after game, until it is
// ended.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "model/record.h"
#include "net/description_service.h"
#include "runner/engines.h"
#include "runner/runner.h"

// DOSBox's emulated CPU speed for the relay, in cycles a millisecond. Found
// with bench/ipx_relay.py (4 players, each sending 35 packets a second to
// each other one, for 20 s) against DOSBox 0.74 running only IPXNET
// STARTSERVER: every setting from 1 to 500 relayed every packet within
// 16 ms, at the same cost (about 9 % of one core idle, 12 % relaying), as
// the emulated CPU only waits at the DOS prompt while DOSBox passes the
// packets on, one each emulated millisecond; so the lowest it takes.
constexpr int RelayCycles = 1;
// DOSBox 0.74's tunnel server keeps 16 clients, one of them its own DOSBox,
// and forgets none; a joiner's kob takes one more to see that it answers.
constexpr int DosBoxRelayClients = 15;

// A relay that dies is started again at most this often in a minute.
constexpr int MostRelayRestartsPerMinute = 3;

// The relay starts afresh after a game at most once in this many seconds.
constexpr int FreshStartSeconds = 10;
// The relay's lines about seats: at most this many in SeatLineSeconds.
constexpr int MostSeatLines = 30;
constexpr int SeatLineSeconds = 10;

// Why the relay cannot carry the launch, one line; "" when it can.
std::string RelayRefusal(const LaunchRecord& launch, const RunOptions& options);

// The program that relays, and how it is started.
struct RelayProgram {
  std::string name;                      // as kob's lines name it: "chocolate-server", "DOSBox"
  std::vector<std::string> argv;         // argv[0] the executable
  std::vector<std::string> environment;  // entries added to kob's own
  std::string family;                    // the --engine word of the family that runs, "" for the default and DOSBox
  bool crispy = false;                   // the Crispy family's server runs
  std::string error;                     // not empty: why none can start (not installed)
};

// The native relay of the launch's game: the chosen family's dedicated
// server, or without --engine the other family's when it is missing.
RelayProgram NativeRelay(const RunOptions& options, const NativeEnvironment& environment);

// KOBBOX.CONF for the relay: DOSBox with no window, no sound, RelayCycles,
// and an autoexec that starts the IPX tunnel server on the port and nothing
// else.
std::string DosBoxRelayConfig(int port);

// How many restarts the last minute leaves: Take is true, and counts one,
// while fewer than MostRelayRestartsPerMinute were taken in the 60 s
// before now.
class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  bool Take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> taken_;
};

// When the relay may start afresh: at once the first time, then no sooner
// than FreshStartSeconds after the last fresh start taken.
class FreshStartBound {
 public:
  using Clock = std::chrono::steady_clock;
  Clock::time_point Next(Clock::time_point now) const;
  void Take(Clock::time_point now);

 private:
  bool taken_ = false;
  Clock::time_point last_;
};

// Which of the relay's seat lines are shown: up to MostSeatLines in each
// SeatLineSeconds; past them the lines are held back, said once, and how
// many were is told with the first line after.
class SeatLineBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // The lines to print for these, at now.
  std::vector<std::string> Pass(const std::vector<std::string>& lines, Clock::time_point now);

 private:
  Clock::time_point windowStart_;
  bool started_ = false;
  int shown_ = 0;
  int held_ = 0;
};

// What the relay's lines say when the seats change: who took a seat or
// left (by name and address, and why when it was not the player's own
// leaving), each seat that came or went once, also two of one name and
// address; and when the game became full. One line each, without line ends.
std::vector<std::string> SeatLines(const SeatChange& change);

// Whether DOSBox's tunnel server, which forgets no client, is to start
// afresh for the game to go on: all its places are taken (clients: the
// address of each, its own DOSBox's among them) and some player who holds
// a seat (seats: their addresses) has none of them, or nobody holds one.
bool DosBoxTunnelBlocked(const std::vector<std::string>& clients, const std::vector<std::string>& seats);
