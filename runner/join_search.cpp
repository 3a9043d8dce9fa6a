// SPDX-License-Identifier: GPL-2.0-or-later
// The games of the local network: the joining side's search and choice,
// the hosting side's answers and its look for another host of its game.
#include "runner/join_search.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "conio/conio.h"
#include "conio/console.h"
#include "files/printable.h"
#include "net/address.h"
#include "net/description_service.h"
#include "process/signals.h"
#include "process/process.h"
#include "runner/take_game.h"
#include "runner/wait_for_host.h"
#include "runner/connection.h"

using namespace conio;

using Clock = std::chrono::steady_clock;

namespace {

// Only ASCII letters change, whatever the locale, so the order DescribeHosts builds on this is the
// same on every computer.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The games in the order of their labels (in any case), addresses and ports.
void SortByLabel(std::vector<FoundGame>& games) {
  std::sort(games.begin(), games.end(), [](const FoundGame& a, const FoundGame& b) {
    return std::make_tuple(Lower(FoundGameLabel(a)), a.address, a.description.port) <
           std::make_tuple(Lower(FoundGameLabel(b)), b.address, b.description.port);
  });
}

// Each game's label, and where a label stands for more than one game (two
// kobs of one computer), its port after it.
std::vector<std::string> PickerNames(const std::vector<FoundGame>& games) {
  // The names keep the order of the games, because the index picked from them is used as an index
  // into games. Each game also counts itself, hence "more than 1": two games labelled alpha on
  // ports 5000 and 5002 become alpha:5000 and alpha:5002, while a lone beta stays beta. The
  // comparison minds case.
  std::vector<std::string> names;
  for (const FoundGame& game : games) {
    const std::string label = FoundGameLabel(game);
    const auto same = [&label](const FoundGame& other) { return FoundGameLabel(other) == label; };
    names.push_back(std::count_if(games.begin(), games.end(), same) > 1
                        ? label + ":" + std::to_string(game.description.port)
                        : label);
  }
  return names;
}

std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

// The line past the wait's bound: where kob looked, and what it skipped.
std::string NoGameLine(const RunOptions& options, const std::vector<std::string>& skipped) {
  // The networks are read again here, so the line names those up when the wait ends. The reasons
  // in skipped are those of the last search alone.
  const std::string searched = SearchedText(options);
  const std::string which = options.joinName.empty() ? "to join" : "of " + Printable(options.joinName);
  std::string line = "found no game " + which + " in " + std::to_string(options.waitSeconds) + " s on " +
                     (searched.empty() ? "no network (none is up)" : searched) + " (see --wait)";
  for (const std::string& why : skipped) line += "; " + why;
  return line;
}

bool IsOwnAddress(uint32_t address, const std::vector<std::string>& ownAddresses) {
  if (address >> 24 == 127) return true;
  for (const std::string& dotted : ownAddresses)
    if (uint32_t own = 0; ParseIPv4(dotted, own) && own == address) return true;
  return false;
}

// The hosting side's look: the first game of another host, found within
// the look's bound, that is open and that this kob could take; "" for none.
std::string LookForOtherHost(const LaunchRecord& launch, const RunOptions& options, const GameFacts& facts,
                             const std::vector<std::string>& ownAddresses, int ownPort) {
  std::vector<FoundHost> others;
  for (const FoundHost& host : SearchNetwork(options, OtherHostSearchTime))
    if (host.descriptionPort != ownPort || !IsOwnAddress(host.address, ownAddresses)) others.push_back(host);
  for (const FoundGame& game : DescribeHosts(others)) {
    if (!WhyNotJoinable(game).empty()) continue;
    const GameDescription& theirs = game.description;
    const Taking taking =
        TakeHostGame(theirs, FoundGameLabel(game), launch, options, GatherJoinerFacts(theirs, launch, facts));
    if (!taking.refusals.empty()) continue;
    const std::string runner = options.runner == RunOptions::DosBox ? "--dosbox" : "--native";
    return "Another host of this game: " + FoundGameText(game) + "; to join it instead, end this one and type kob " +
           runner + " --peer " + DottedQuad(game.address) + ":" + std::to_string(theirs.port);
  }
  return "";
}

}  // namespace

std::string FoundGameLabel(const FoundGame& game) {
  return game.description.hostName.empty() ? DottedQuad(game.address) : game.description.hostName;
}

std::string FoundGameText(const FoundGame& game) {
  const GameDescription& d = game.description;
  const std::string address = DottedQuad(game.address);
  const std::string host = d.hostName.empty() ? address : d.hostName + " (" + address + ")";
  return host + ": " + DescribedGameTitle(d.game) + " " +
         ConnectionName(LaunchConnection(d.connection), ConnectionWords::Over) + ", " + std::to_string(d.taken) +
         " of " + std::to_string(d.players) + " players";
}

std::vector<uint32_t> SearchDestinations(const RunOptions& options) {
  if (options.discoveryPort == 0) return {};  // no discovery: nothing goes out
  return options.discoveryDestinations.empty() ? DiscoveryDestinations(LocalIPv4Networks())
                                               : options.discoveryDestinations;
}

std::vector<FoundHost> SearchNetwork(const RunOptions& options, std::chrono::milliseconds bound) {
  return FindHosts(bound, SearchDestinations(options), options.discoveryPort);
}

std::string SearchedText(const RunOptions& options) {
  if (options.discoveryDestinations.empty()) return SearchedNetworks(LocalIPv4Networks());
  std::vector<std::string> dotted;
  for (uint32_t destination : options.discoveryDestinations) dotted.push_back(DottedQuad(destination));
  return Listed(dotted);
}

std::vector<FoundGame> DescribeHosts(const std::vector<FoundHost>& hosts) {
  std::vector<DescribeResult> results(hosts.size());
  std::vector<std::thread> asking;
  for (size_t i = 0; i < hosts.size(); ++i)
    asking.push_back(SignalFreeThread(
        [&hosts, &results, i] { results[i] = AskDescription(hosts[i].address, hosts[i].descriptionPort); }));
  for (std::thread& thread : asking) thread.join();
  std::vector<FoundGame> games;
  for (size_t i = 0; i < hosts.size(); ++i)
    // The game's port is the one before the description's, whoever answered.
    if (results[i].outcome == DescribeResult::Described && results[i].description.port + 1 == hosts[i].descriptionPort)
      games.push_back({hosts[i].address, results[i].description});
  SortByLabel(games);
  return games;
}

std::string WhyNotJoinable(const FoundGame& game) {
  const GameDescription& d = game.description;
  const std::string label = FoundGameLabel(game);
  // Full is tested before started, so a running game is reported as started only while it has a
  // seat free. A game of 0 players counts as full.
  if (d.taken >= d.players)
    return label + "'s game is full: " + std::to_string(d.taken) + " of " + std::to_string(d.players);
  if (d.running) return label + "'s game has started";
  return "";
}

// A host that gave no name is never matched by --join=NAME, not even when NAME is the address it
// is listed under.
bool LookedFor(const FoundGame& game, const RunOptions& options) {
  if (!options.joinName.empty() && strcasecmp(options.joinName.c_str(), game.description.hostName.c_str()) != 0)
    return false;
  return options.port == 0 || game.description.port == options.port;
}

std::vector<std::vector<std::string>> PickerFields(const std::vector<FoundGame>& games) {
  const std::vector<std::string> labels = PickerNames(games);
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < games.size(); ++i) {
    const GameDescription& d = games[i].description;
    rows.push_back({labels[i], DescribedGameTitle(d.game),
                    ConnectionName(LaunchConnection(d.connection), ConnectionWords::Word),
                    std::to_string(d.taken) + " of " + std::to_string(d.players)});
  }
  return rows;
}

int PickGame(const std::vector<FoundGame>& games, const GameListPicker& picker) {
  return picker ? picker(PickerFields(games)) : -1;
}

int PickGameOnTerminal(const std::vector<FoundGame>& games, const GameListPicker& picker) {
  std::string why = "no list picker";
  if (!picker || !ConsoleOpenTerminal(why)) {
    std::vector<std::string> found;
    for (const FoundGame& game : games)
      found.push_back(FoundGameLabel(game) + " at " + DottedQuad(game.address) + ":" +
                      std::to_string(game.description.port));
    Say(Outcome().Line("cannot show the games to pick from (" + why + "); found on this network: " + Listed(found) +
                       "; take one with --peer ADDRESS:PORT"));
    return -1;
  }
  const int picked = PickGame(games, picker);
  ConsoleClose();
  if (picked < 0) Say(Outcome().Line("no game picked, nothing started"));
  return picked;
}

namespace {

// --join's search for the whole of its wait: discovery that goes on, each
// host heard asked for its game in a thread of its own while the search
// listens on, and the games that can be joined once they have settled.
class GameSearch {
 public:
  explicit GameSearch(const RunOptions& options)
      : options_(options), search_(SearchDestinations(options), options.discoveryPort) {}
  ~GameSearch() {
    for (const std::unique_ptr<Host>& host : hosts_)
      if (host->asking.joinable()) host->asking.join();
  }
  GameSearch(const GameSearch&) = delete;
  GameSearch& operator=(const GameSearch&) = delete;

  // Listens until `until`: Yes once the games have settled, or at the
  // wait's end with a game to join; Stopped for Ctrl-C.
  Answer Listen(Clock::time_point until, Clock::time_point end) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      const Clock::time_point slice = std::min(until, now + std::chrono::milliseconds(50));
      for (size_t index : search_.Listen(slice)) Heard(index);
      if (Interrupted()) return Answer::Stopped;
      if (Settled(Clock::now(), Clock::now() >= end)) return Answer::Yes;
      if (Clock::now() >= until) return Answer::No;
    }
  }

  std::vector<FoundGame> games;      // those that can be joined, once settled
  std::vector<std::string> skipped;  // why the others cannot

 private:
  struct Host {
    std::thread asking;
    bool described = false;  // asked once at least, under mutex_
    bool inFlight = false;   // under mutex_
    Clock::time_point asked;
    Clock::duration took{};  // how long its first description took
    DescribeResult result;   // under mutex_
  };

  void Heard(size_t index) {
    const Clock::time_point now = Clock::now();
    if (index >= hosts_.size()) {  // new hosts are heard in the order the search adds them
      while (hosts_.size() <= index) hosts_.push_back(std::make_unique<Host>());
      lastNewHost_ = now;
      Ask(*hosts_[index], search_.Hosts()[index]);
      return;
    }
    Host& host = *hosts_[index];
    bool again = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const FoundGame game{search_.Hosts()[index].address, host.result.description};
      const bool open = host.result.outcome == DescribeResult::Described && WhyNotJoinable(game).empty();
      again = !host.inFlight && !open && now - host.asked >= AskAgainGap;
    }
    if (again) Ask(host, search_.Hosts()[index]);
  }

  void Ask(Host& host, FoundHost where) {
    if (host.asking.joinable()) host.asking.join();  // it has ended: inFlight was off
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      host.inFlight = true;
      host.asked = Clock::now();
    }
    host.asking = SignalFreeThread([this, &host, where] {
      DescribeResult result = AskDescription(where.address, where.descriptionPort);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!host.described) host.took = Clock::now() - host.asked;
      host.result = std::move(result);
      host.described = true;
      host.inFlight = false;
    });
  }

  // Gathers the games described; whether they have settled.
  bool Settled(Clock::time_point now, bool atTheEnd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    games.clear();
    skipped.clear();
    bool waitingForOne = false;
    Clock::duration quiet = SettleQuiet;
    for (size_t i = 0; i < hosts_.size(); ++i) {
      const Host& host = *hosts_[i];
      if (!host.described) {
        waitingForOne = true;
        continue;
      }
      const FoundHost& where = search_.Hosts()[i];
      const DescribeResult& result = host.result;
      // A host that did not answer in time says nothing of the round trip.
      if (result.outcome == DescribeResult::Described) quiet = std::max(quiet, 2 * host.took);
      // The game's port is the one before the description's, whoever answered.
      if (result.outcome != DescribeResult::Described || result.description.port + 1 != where.descriptionPort) continue;
      const FoundGame game{where.address, result.description};
      if (!LookedFor(game, options_)) continue;
      const std::string why = WhyNotJoinable(game);
      if (why.empty())
        games.push_back(game);
      else
        skipped.push_back(why);
    }
    SortByLabel(games);
    if (games.empty()) {
      firstGame_.reset();
      return false;
    }
    if (!firstGame_) firstGame_ = now;
    if (atTheEnd || now - *firstGame_ >= SettleBound) return true;
    return !waitingForOne && now - lastNewHost_ >= quiet;
  }

  const RunOptions& options_;
  DiscoverySearch search_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Host>> hosts_;  // as search_.Hosts(); the list is the main thread's
  Clock::time_point lastNewHost_;
  std::optional<Clock::time_point> firstGame_;
};

}  // namespace

int FindGameToJoin(RunOptions& options) {
  return FindGameToJoin(
      options, [&](const std::vector<FoundGame>& games) { return PickGameOnTerminal(games, options.pickGame); });
}

int FindGameToJoin(RunOptions& options, const GamePicker& pick) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(options.waitSeconds);
  const std::string what =
      (options.joinName.empty() ? "a game" : Printable(options.joinName) + "'s game") + " on this network";
  GameSearch search(options);
  const auto ask = [&] {
    // A second at most, so that the wait's line counts on, and ending a
    // moment before the wait does: its last attempt, at the end, takes what
    // came meanwhile.
    return search.Listen(std::min(Clock::now() + std::chrono::seconds(1), end - std::chrono::milliseconds(100)), end);
  };
  const int waited =
      WaitForGame(what, options.waitSeconds, ask, start, [&] { return NoGameLine(options, search.skipped); });
  if (waited) return waited;
  const std::vector<FoundGame> games = search.games;
  int chosen = 0;
  // A game the player named is taken when it is the only one of that name;
  // otherwise the player sees what answered before anything is joined.
  if (options.joinName.empty() || games.size() > 1) chosen = pick(games);
  if (chosen < 0 || static_cast<size_t>(chosen) >= games.size()) return 1;
  const FoundGame& game = games[static_cast<size_t>(chosen)];
  Say(Outcome().Show("Joining " + FoundGameText(game)));
  options.join = false;
  options.joinName.clear();
  options.peerHost = DottedQuad(game.address);
  options.peerPort = game.description.port;
  const auto spent = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  options.waitSeconds = std::max(1, options.waitSeconds - static_cast<int>(spent));
  return 0;
}

HostOnNetwork::HostOnNetwork(const LaunchRecord& launch, const RunOptions& options, const GameFacts& facts,
                             const std::vector<std::string>& ownAddresses, HostInfo& info) {
  info.joinServes = false;
  // A TCP/IP game's players come from their KOB.LST, and its host from its rule.
  if (info.tcpip || options.discoveryPort == 0) return;
  if (info.describePort) {
    responder_ = std::make_unique<DiscoveryResponder>(info.describePort, options.discoveryPort);
    info.joinServes = responder_->Ready();
    if (!responder_->Ready()) {
      info.joinNote = "kob --join cannot find this game (" + responder_->Why() + "): the others type its address.";
      responder_.reset();
    }
  }
  look_ = SignalFreeThread([this, launch, options, &facts, ownAddresses, port = info.describePort] {
    line_ = LookForOtherHost(launch, options, facts, ownAddresses, port);
  });
}

HostOnNetwork::~HostOnNetwork() {
  // Destroying a std::thread that is still joinable ends the program, and the thread writes line_,
  // so the look is waited for while the members still exist.
  if (look_.joinable()) look_.join();
}

std::string HostOnNetwork::OtherHostLine() {
  // The join is what makes line_ ready to read. A later call finds nothing to join and returns the
  // same line.
  if (look_.joinable()) look_.join();
  return line_;
}
