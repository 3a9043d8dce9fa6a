// SPDX-License-Identifier: GPL-2.0-or-later
// The games of the local network, for both runners: a joining side finds
// them by kob's discovery (--join), asks each host for its game, and takes
// the one left or the one the player picks; a hosting side answers those
// searches for as long as it hosts, and looks once for another host of its
// game.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/record.h"
#include "net/description.h"
#include "net/discovery.h"
#include "runner/join_block.h"
#include "runner/join_game.h"
#include "runner/runner.h"
#include "runner/session_runner.h"

// --join's search listens for the whole wait and decides once the answers
// have settled: no new host heard for a quiet time, twice as long as the
// slowest description took and at least SettleQuiet; at the latest
// SettleBound after the first game that can be joined. A description takes
// two round trips to its host; a host's first answer takes as long (it asks
// for the joiner's hardware address first), so a game up to twice as far
// away as the one heard first is heard too.
constexpr std::chrono::milliseconds SettleQuiet{300};
constexpr std::chrono::milliseconds SettleBound{3000};
// A host that answers again is asked for its game again (it was full, had
// started or did not describe it) at most this often: at each of the
// search's queries, 2 s apart, once their gap has grown.
constexpr std::chrono::milliseconds AskAgainGap{1500};
// How long a hosting side looks for another host of its game at its start.
constexpr std::chrono::milliseconds OtherHostSearchTime{500};

// A game found: its host's address (host order) and its description.
struct FoundGame {
  uint32_t address = 0;
  GameDescription description;
};

// How the player knows the host: its computer's name, else its address.
std::string FoundGameLabel(const FoundGame& game);
// "alpha (10.77.0.1): DOOM 2 over IPX, 2 of 3 players"
std::string FoundGameText(const FoundGame& game);

// Where a search of the options sends its query: this computer's networks
// unless the options name the destinations; none with --no-discovery.
std::vector<uint32_t> SearchDestinations(const RunOptions& options);
// Searches the networks of the options (kob's discovery port) for the bound.
std::vector<FoundHost> SearchNetwork(const RunOptions& options, std::chrono::milliseconds bound);
// The networks a search of the options reaches, for a line:
// "10.77.0.0/24, 127.0.0.0/8".
std::string SearchedText(const RunOptions& options);

// Asks each host found for its game, all at once, each exchange bounded:
// the games described validly whose description port is the one next to
// their game's, ordered by label, address and port.
std::vector<FoundGame> DescribeHosts(const std::vector<FoundHost>& hosts);

// Why a game is no game to join now: "alpha's game is full: 2 of 2",
// "alpha's game has started" (a seat was given back since); "" when it
// can be joined.
std::string WhyNotJoinable(const FoundGame& game);
// Whether the game is one the options look for: the computer of
// --join=NAME (its name in any case), and with --port the game's port.
bool LookedFor(const FoundGame& game, const RunOptions& options);

// Each game's row for the picker, as its fields: the host's label (with its
// game's port where a label stands for more than one game, two kobs of one
// computer), the game, the connection and the seats.
std::vector<std::vector<std::string>> PickerFields(const std::vector<FoundGame>& games);
// The player picks one of the games in the picker given, on the console as
// it is: the index of the one picked, or -1 when Esc came with none on (or
// there is no picker).
int PickGame(const std::vector<FoundGame>& games, const GameListPicker& picker);
// The same on the terminal, opened for it and closed after; -1, said in a
// line, for Esc or when there is no terminal.
int PickGameOnTerminal(const std::vector<FoundGame>& games, const GameListPicker& picker);
using GamePicker = std::function<int(const std::vector<FoundGame>&)>;

// --join: searches under the wait's bound until the games that can be
// joined have settled; the player picks one, also when only one answered
// (--join=NAME takes the one game of that name without a question), and
// kob names it in a line. The options then join it as --peer does (its
// host's address and game port) within what is left of the wait. 0, or
// kob's exit status once it said why (past the bound: which networks were
// searched). The games are picked among on the terminal, by
// options.pickGame.
int FindGameToJoin(RunOptions& options, const GamePicker& pick);
int FindGameToJoin(RunOptions& options);

// The hosting side's part for as long as it lives: it answers every search
// (when kob describes the game), and at its start it looks, in a thread of
// its own so that the router's exchanges go on meanwhile, for another host
// of a game that this kob could take. Tells info whether --join finds the
// game.
class HostOnNetwork : public Served {
 public:
  // facts: what this computer has, as the runner tells it, for the
  // comparison a joining side makes; it outlives the host.
  HostOnNetwork(const LaunchRecord& launch, const RunOptions& options, const GameFacts& facts,
                const std::vector<std::string>& ownAddresses, HostInfo& info);
  ~HostOnNetwork() override;
  HostOnNetwork(const HostOnNetwork&) = delete;
  HostOnNetwork& operator=(const HostOnNetwork&) = delete;

  // Waits for the look to end: the line that names another host of the
  // game and the command that joins it, or "".
  std::string OtherHostLine();

 private:
  std::unique_ptr<DiscoveryResponder> responder_;
  std::thread look_;
  std::string line_;
};
