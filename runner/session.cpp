// SPDX-License-Identifier: GPL-2.0-or-later
// The session's phases in their order, and their teardown in reverse.
#include "runner/session.h"

#include <memory>

#include "net/address.h"
#include "net/description_service.h"
#include "net/discovery.h"
#include "net/router.h"
#include "runner/describe_host.h"
#include "runner/engine_count.h"
#include "runner/join_game.h"
#include "runner/join_search.h"
#include "runner/portmap.h"
#include "runner/seat_line.h"

namespace {

// What --join answers for a relay: kob's discovery finds it on its own
// network too.
class RelayAnswers : public Served {
 public:
  RelayAnswers(const RunOptions& options, HostInfo& info) {
    info.joinServes = false;
    if (!info.describePort || !options.discoveryPort) return;
    responder_ = std::make_unique<DiscoveryResponder>(info.describePort, options.discoveryPort);
    info.joinServes = responder_->Ready();
  }

 private:
  std::unique_ptr<DiscoveryResponder> responder_;
};

// A block of lines, each ending in "\n", and one more line when there is one.
Outcome Block(const std::string& text, const std::string& more) {
  Outcome block;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    block.Show(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  if (!more.empty()) block.Show(more);
  return block;
}

class Session {
 public:
  Session(SessionRunner& runner, const LaunchRecord& launch, const RunOptions& options)
      : runner_(runner), recorded_(launch), asked_(options), game_{launch, options, LocalIPv4Addresses()} {}

  int Run() {
    if (const int status = Prepare()) return status;
    const Side side = runner_.SideOf(game_);
    if (side != Side::Join) TellLaunch();
    if (side == Side::Host || side == Side::Relay) Host(side);
    if (side == Side::Join) {
      if (const int status = Join()) return status;
    }
    if (side != Side::Host && side != Side::Relay) Say(runner_.Heading(game_));
    return Play();
  }

 private:
  // settle, check (--join's search between two checks), ready.
  int Prepare() {
    if (const int status = Say(runner_.Settle(game_))) return status;
    if (const int status = Say(runner_.Check(game_))) return status;
    if (runner_.Searches(game_)) {
      // Once the game is found, as with --peer and its host's address.
      if (const int status = FindGameToJoin(game_.options)) return status;
      if (const int status = Say(runner_.Check(game_))) return status;
    }
    if (const int status = Say(runner_.Ready(game_))) return status;
    if (runner_.SideOf(game_) == Side::Host && !DescriptionPortRefusal(game_.options).empty())
      return Say({2, DescriptionPortRefusal(game_.options)});
    return 0;
  }

  // The hosting side's description, its answers to --join, the router's
  // port and the block that says how to join; the relay's seats and block.
  void Host(Side side) {
    const std::vector<std::string>& ownAddresses = game_.ownAddresses;
    HostInfo info = MakeHostInfo(game_.launch, game_.options, ownAddresses, runner_.EngineWord());
    description_ = runner_.Describe(game_, info);
    if (side == Side::Relay) {
      answers_ = std::make_unique<RelayAnswers>(game_.options, info);
      Say(runner_.Heading(game_).Then(Block(RelayBlockText(info), "")));
      return;
    }
    auto answers = std::make_unique<HostOnNetwork>(game_.launch, game_.options, runner_, ownAddresses, info);
    router_ = std::make_unique<PortMapSession>(
        PortsToOpen(game_.options, game_.launch.connection, true, info.describePort != 0), ownAddresses);
    Say(runner_.Heading(game_));
    AddPortMappings(info, router_->Results(), router_->Requests());
    Say(Block(HostBlockText(info), answers->OtherHostLine()));
    answers_ = std::move(answers);
  }

  // The joining side waits for its host and takes its game.
  int Join() {
    const HostGame host = runner_.Host(game_);
    JoinTarget target;
    target.what = "the game at " + DottedQuad(host.address) + ":" + std::to_string(host.port);
    target.host = host.address;
    target.port = host.port;
    target.waitSeconds = game_.options.waitSeconds;
    target.writtenHosts = recorded_.hosts;
    const RunOptions& options = game_.options;
    const bool native = options.runner == RunOptions::Native;
    target.runner = native ? GameDescription::Native : GameDescription::DosBox;
    if (!options.join && !options.peerPort && !options.port)
      target.otherRunnerPort = DefaultPort(native ? RunOptions::DosBox : RunOptions::Native);
    if (const int status = JoinHostGame(runner_, target, game_, seat_, joined_)) return status;
    TellLaunch();
    return Say(runner_.Took(game_));
  }

  // The summary of the launch that runs, once the game is settled, when the
  // program left it to the session: the picked computers as the launch
  // files name them (the runner may have resolved their addresses).
  void TellLaunch() {
    if (!game_.options.tellLaunch) return;
    LaunchRecord told = game_.launch;
    told.hosts = recorded_.hosts;
    game_.options.tellLaunch(told, game_.options);
    game_.options.tellLaunch = nullptr;
  }

  // The game runs; then all is torn down in reverse, before kob may end by
  // a signal passed on.
  int Play() {
    std::unique_ptr<SeatLine> line = WatchSeat();
    game_.watch = line ? line->Watch() : nullptr;
    const ProgramEnd end = RunWatched();
    game_.watch = nullptr;
    const Outcome told = line ? line->Told(end) : Outcome();
    line.reset();
    seat_.Release();
    router_.reset();
    answers_.reset();
    description_.reset();
    // A game kob ended for its host is told by the seat's line alone.
    ProgramEnd ran = end;
    if (end.stopped) ran.signaled = false, ran.code = 0;
    const int status = Say(runner_.Ended(ran).Then(told));
    EndByPassedOnSignal(end);
    return status;
  }

  // The game runs, the hosting side's engine asked meanwhile how many
  // players it has, for the seats.
  ProgramEnd RunWatched() {
    EngineWatch watch(runner_.EngineQuery(game_), description_ ? description_->Seats() : nullptr);
    return runner_.Start(game_);
  }

  // The seat's line, watched while the joining side's game runs.
  std::unique_ptr<SeatLine> WatchSeat() {
    if (!seat_.Held()) return nullptr;
    SeatPlay play;
    play.host = joined_.label;
    play.command = JoinAgainCommand(asked_);
    play.tellsBegun = seat_.HearsNews() && runner_.HostCountsPlayers();
    play.askHostEngine = [this] { return runner_.AskProgram(game_); };
    return std::make_unique<SeatLine>(seat_, play);
  }

  SessionRunner& runner_;
  const LaunchRecord recorded_;  // as the panel wrote it
  const RunOptions asked_;       // as the player gave them
  JoinedHost joined_;            // the host whose game was taken
  SessionGame game_;
  // Made in this order, torn down in reverse.
  std::unique_ptr<Served> description_;
  std::unique_ptr<Served> answers_;
  std::unique_ptr<PortMapSession> router_;
  SeatClaim seat_;
};

}  // namespace

int RunSession(SessionRunner& runner, const LaunchRecord& launch, const RunOptions& options) {
  Session session(runner, launch, options);
  return session.Run();
}
