// SPDX-License-Identifier: GPL-2.0-or-later
// The relay: its program, its join block, the game's description with the
// players' seats, and the run that starts it again when it dies.
#include "runner/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "files/dosfile.h"
#include "files/dosname.h"
#include "files/handle.h"
#include "files/printable.h"
#include "launch/writer.h"
#include "net/address.h"
#include "net/description_service.h"
#include "net/discovery.h"
#include "net/probes.h"
#include "process/process.h"
#include "runner/connection.h"
#include "runner/describe_host.h"
#include "runner/dosbox.h"
#include "runner/join_block.h"
#include "runner/native.h"
#include "runner/session.h"
#include "runner/share_wads.h"

namespace {

const char* const ConfigName = "KOBBOX.CONF";
const char* const LogName = "KOBBOX.LOG";

}  // namespace

std::string RelayRefusal(const LaunchRecord& launch, const RunOptions& options) {
  if (launch.connection != LaunchRecord::IPX)
    return std::string("the relay carries IPX games, not ") + ConnectionName(launch.connection, ConnectionWords::Game) +
           ": switch IPX Network on in the panel and press F2";
  if (options.runner == RunOptions::Native && launch.game != "DOOM" && launch.game != "DOOM2")
    return "the native relay serves DOOM and DOOM 2: the engines' dedicated server is Chocolate Doom's, and "
           "the " +
           launch.game +
           " engine does not show that it plays through it; kob --serve --dosbox relays "
           "any IPX game";
  if (options.runner == RunOptions::DosBox && BatchProgram(launch).empty())
    return "no game was chosen, so there is nothing to relay";
  return "";
}

RelayProgram NativeRelay(const RunOptions& options, const NativeEnvironment& environment) {
  // Each family's dedicated server: Chocolate Doom's own program, Crispy
  // Doom's engine in its server mode.
  auto family = [&](RunOptions::Engine engine) {
    RelayProgram program;
    program.crispy = engine == RunOptions::Crispy;
    program.name = program.crispy ? "crispy-doom" : "chocolate-server";
    program.family = program.crispy ? "crispy" : "";
    const std::string executable = FindEngine(program.name, environment);
    if (executable.empty()) return program;
    program.argv = {executable};
    if (program.crispy) program.argv.push_back("-dedicated");
    program.argv.push_back("-privateserver");
    if (options.port) program.argv.insert(program.argv.end(), {"-port", std::to_string(options.port)});
    return program;
  };
  const RunOptions::Engine other = options.engine == RunOptions::Crispy ? RunOptions::Chocolate : RunOptions::Crispy;
  RelayProgram chosen = family(options.engine);
  if (!chosen.argv.empty()) return chosen;
  if (!options.engineChosen) {
    RelayProgram standIn = family(other);
    if (!standIn.argv.empty()) return standIn;
    chosen.error = "neither " + chosen.name + " nor " + standIn.name + " is installed (Debian package " +
                   EnginePackage(options.engine) + " or " + EnginePackage(other) + ")";
    return chosen;
  }
  chosen.error = chosen.name + " is not installed (Debian package " + EnginePackage(options.engine) + ")";
  return chosen;
}

std::string DosBoxRelayConfig(int port) {
  return "# KOBBOX.CONF: DOSBox as the relay of an IPX game, written by kob --dosbox --serve.\n"
         "# Only the IPX tunnel server runs: no DOS program, no sound, the lowest speed.\n"
         "\n[sdl]\nfullscreen=false\n"
         "\n[cpu]\ncore=normal\ncycles=fixed " +
         std::to_string(RelayCycles) +
         "\n"
         "\n[mixer]\nnosound=true\n"
         "\n[speaker]\npcspeaker=false\ntandy=off\n"
         "\n[sblaster]\nsbtype=none\n"
         "\n[gus]\ngus=false\n"
         "\n[midi]\nmpu401=none\nmididevice=none\n"
         "\n[ipx]\nipx=true\n"
         "\n[autoexec]\nipxnet startserver " +
         std::to_string(port) + "\n";
}

bool RestartBudget::Take(Clock::time_point now) {
  while (!taken_.empty() && now - taken_.front() >= std::chrono::seconds(60)) taken_.pop_front();
  if (static_cast<int>(taken_.size()) >= MostRelayRestartsPerMinute) return false;
  taken_.push_back(now);
  return true;
}

FreshStartBound::Clock::time_point FreshStartBound::Next(Clock::time_point now) const {
  return taken_ ? std::max(now, last_ + std::chrono::seconds(FreshStartSeconds)) : now;
}

void FreshStartBound::Take(Clock::time_point now) {
  taken_ = true;
  last_ = now;
}

std::vector<std::string> SeatLineBudget::Pass(const std::vector<std::string>& lines, Clock::time_point now) {
  std::vector<std::string> shown;
  if (lines.empty()) return shown;
  if (!started_ || now - windowStart_ >= std::chrono::seconds(SeatLineSeconds)) {
    started_ = true;
    windowStart_ = now;
    shown_ = 0;
    if (held_ > 0) shown.push_back(std::to_string(held_) + " lines about seats were held back");
    held_ = 0;
  }
  for (const std::string& line : lines) {
    if (shown_ < MostSeatLines) {
      shown.push_back(line);
      ++shown_;
      continue;
    }
    if (held_++ == 0)
      shown.push_back("The seats change too often to tell each change: the lines are held back for " +
                      std::to_string(SeatLineSeconds) + " s.");
  }
  return shown;
}

std::vector<std::string> SeatLines(const SeatChange& change) {
  std::vector<std::string> lines;
  const int held = static_cast<int>(change.seats.size());
  const std::string count = std::to_string(held) + " of " + std::to_string(change.of);
  auto who = [](const HeldSeat& seat) { return Printable(seat.name) + " (" + Printable(seat.address) + ")"; };
  for (const GoneSeat& gone : change.went)
    lines.push_back(who(gone.seat) + " " + GoneWords(gone.why) + ": " + count + " players");
  for (const HeldSeat& seat : change.came) lines.push_back(who(seat) + " took a seat: " + count + " players");
  const int before = held - static_cast<int>(change.came.size()) + static_cast<int>(change.went.size());
  if (held >= change.of && before < change.of)
    lines.push_back("The game is full (" + count + "): it starts once every player's game has connected.");
  return lines;
}

bool DosBoxTunnelBlocked(const std::vector<std::string>& clients, const std::vector<std::string>& seats) {
  if (static_cast<int>(clients.size()) <= DosBoxRelayClients) return false;
  for (const std::string& seat : seats)
    if (std::find(clients.begin(), clients.end(), seat) == clients.end()) return true;
  return seats.empty();
}

namespace {

// The game's description and the players' seats, served for as long as it
// lives; its lines go to stdout as the seats change (SeatLineBudget). It
// asks the relay to start afresh (GameEnded, woken by its timer) once a
// game that was played has lost every player, and tells every seat when the
// relay's server ended or starts afresh (Restarted).
class RelaySeats : public Served {
 public:
  // files: null when this computer lacks them, why saying what.
  RelaySeats(const LaunchRecord& launch, const RunOptions& options, GameDescription::Family family,
             const HostedFiles* files, std::string why, bool counted, HostInfo& info)
      : counted_(counted) {
    wake_.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    GameDescription description;
    if (files && DescribeHostedGame(launch, options, family, *files, description, why)) {
      share_ = ShareHostedWads(launch, options, files->wads, description);  // from this directory
      server_ = std::make_unique<DescriptionServer>(
          description, [this](const SeatChange& change) { Changed(change); }, HostSeatRules(options, counted));
      server_->ShareFiles(share_.get());
      if (server_->Start(HostingPort(options) + 1, why)) {
        info.describePort = HostingPort(options) + 1;
        return;
      }
      server_.reset();
    }
    info.describeNote =
        "kob cannot describe this game to the players (" + why + "): their kob cannot check it or claim a seat.";
  }
  ~RelaySeats() override {
    if (server_) server_->Stop();
  }
  RelaySeats(const RelaySeats&) = delete;
  RelaySeats& operator=(const RelaySeats&) = delete;

  DescriptionServer* Seats() override { return server_.get(); }
  // The relay's server ended or starts afresh: every seat hears it on its
  // line and is closed, so that the same command claims one again.
  void Restarted() {
    if (server_) server_->ServerRestarted();
  }
  // The addresses of the seats held now, one for each seat.
  std::vector<std::string> SeatAddresses() {
    std::vector<std::string> addresses;
    if (server_)
      for (const HeldSeat& seat : server_->Seats()) addresses.push_back(seat.address);
    return addresses;
  }

  // Readable when a game ended, or at the time WakeAt set.
  int WakeFd() const { return wake_.Get(); }
  // Whether a game ended since the last ask; drains the timer.
  bool GameEnded() {
    uint64_t expired = 0;
    if (wake_.IsOpen() && read(wake_.Get(), &expired, sizeof expired) < 0) {
    }
    return ended_.exchange(false);
  }
  // Wakes the relay's wait at that time (or at once).
  void WakeAt(std::chrono::steady_clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    itimerspec at{};
    at.it_value.tv_sec = since / 1000000000;
    at.it_value.tv_nsec = since % 1000000000;
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;  // 0 would disarm it
    if (wake_.IsOpen()) timerfd_settime(wake_.Get(), TFD_TIMER_ABSTIME, &at, nullptr);
  }

 private:
  // From the server's thread, one call at a time. A game has ended once
  // every seat of a game that began went (without the engine's count, of a
  // game that was full); not when the relay's restart closed them.
  void Changed(const SeatChange& change) {
    Outcome said;
    const auto time = std::chrono::steady_clock::now();
    for (const std::string& line : lines_.Pass(SeatLines(change), time)) said.Show(line);
    Say(said);
    const bool restarted = std::any_of(change.went.begin(), change.went.end(),
                                       [](const GoneSeat& gone) { return gone.why == GoneSeat::Restarted; });
    if (!counted_) WakeAt(time);  // DOSBox's tunnel weighed anew with these seats
    if (restarted) {
      played_ = false;
      return;
    }
    if (counted_ ? change.begun : static_cast<int>(change.seats.size()) >= change.of) played_ = true;
    if (played_ && change.seats.empty()) {
      played_ = false;
      ended_ = true;
      WakeAt(time);
    }
  }

  const bool counted_;               // the relay's server tells its count of players
  std::unique_ptr<WadShare> share_;  // outlives the server that hands it fetches
  std::unique_ptr<DescriptionServer> server_;
  UniqueFd wake_;         // a timer
  bool played_ = false;   // the server thread's: a game is under way
  SeatLineBudget lines_;  // the same
  std::atomic<bool> ended_{false};
};

// What the game loads, as this computer has it, for the description; false
// when it lacks something (the note says what).
bool RelayFiles(const LaunchRecord& launch, const RunOptions& options, const NativeEnvironment& environment,
                HostedFiles& files, std::string& note) {
  if (options.runner == RunOptions::DosBox) {
    files.iwad = DosIwad(launch.game);
    if (files.iwad.empty()) {
      note = "no IWAD of " + GameTitle(launch.game) + " in this directory";
      return false;
    }
    note = DosWadFiles(launch, files.wads);
    return note.empty();
  }
  RunOptions hosting = options;
  hosting.serve = false;
  const NativeCommand command = BuildNativeCommand(launch, hosting, environment);
  if (!command.error.empty()) {
    note = command.error.substr(0, command.error.find('\n'));
    return false;
  }
  files = {command.iwad, command.freedoom, command.wadFiles};
  return true;
}

// Waits while another program holds the relay's UDP port (a relay left
// running, another game's server), saying so once; returns once it is free.
void WaitForFreePort(int port, const std::string& name) {
  if (!UdpPortTaken(port)) return;
  Say(Outcome().Line("UDP port " + std::to_string(port) + " is taken by another program: waiting until it is free"));
  while (UdpPortTaken(port)) poll(nullptr, 0, 1000);
  Say(Outcome().Line("UDP port " + std::to_string(port) + " is free: starting " + name));
}

// The line for a relay that ended by itself.
std::string EndLine(const RelayProgram& program, const ProgramEnd& end) {
  const std::string told = DescribeEnd(program.name, end);
  return told.empty() ? program.name + " ended by itself" : told;
}

// The relay's part of the session: its program made ready, the game's
// description with the players' seats, and the run that starts it afresh
// after each game and again when it dies.
class RelayRunner : public SessionRunner {
 public:
  // The relay takes no other kob's game.
  bool IwadFor(const std::string&, std::string&, std::string&) const override { return false; }
  Side SideOf(const SessionGame&) const override { return Side::Relay; }

  Outcome Settle(SessionGame& game) override {
    const Outcome refused = StopFor(RelayRefusal(game.launch, game.options));
    return refused.Stops() ? refused : StopFor(DescriptionPortRefusal(game.options), 2);
  }

  Outcome Ready(const SessionGame& game) override {
    environment_ = ProcessEnvironment();
    if (game.options.runner != RunOptions::DosBox) {
      program_ = NativeRelay(game.options, environment_);
      return StopFor(program_.error);
    }
    dosBox_ = true;
    environment_.gamesDir.clear();  // on PATH, as a shell finds it
    program_.name = "DOSBox";
    const std::string dosbox = FindEngine("dosbox", environment_);
    if (dosbox.empty()) program_.error = "dosbox is not installed (Debian package dosbox)";
    const std::string config = DosName(ConfigName);
    if (program_.error.empty() && !WriteDosText(config.c_str(), DosBoxRelayConfig(HostingPort(game.options))))
      return {1, "could not write " + config + ": " + strerror(errno)};
    // Its own settings alone: no window, no sound, whatever the user's say.
    program_.argv = {dosbox, "-conf", config};
    program_.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    log_.Reset(OpenDosFileForWriting(LogName));
    const int logError = errno;  // before DosName reads the directory
    Outcome outcome;
    if (!log_.IsOpen())
      outcome.Warning(DosName(LogName) + " cannot be written (" + strerror(logError) +
                      "); DOSBox's output is not kept");
    return outcome.Then(StopFor(program_.error));
  }

  std::string EngineWord() const override { return program_.family; }
  std::unique_ptr<Served> Describe(const SessionGame& game, HostInfo& info) override {
    HostedFiles files;
    std::string filesNote;
    const bool haveFiles = RelayFiles(game.launch, game.options, environment_, files, filesNote);
    const GameDescription::Family family = dosBox_           ? GameDescription::NoFamily
                                           : program_.crispy ? GameDescription::Crispy
                                                             : GameDescription::Chocolate;
    auto seats = std::make_unique<RelaySeats>(game.launch, game.options, family, haveFiles ? &files : nullptr,
                                              filesNote, !EngineQuery(game).empty(), info);
    seats_ = seats.get();
    return seats;
  }
  // The server, asked by its family's engine on this computer: DOSBox's
  // tunnel server answers no such question.
  std::vector<std::string> EngineQuery(const SessionGame& game) const override {
    if (dosBox_) return {};
    const std::string engine = FindEngine(program_.crispy ? "crispy-doom" : "chocolate-doom", environment_);
    if (engine.empty()) return {};
    return {engine, "-query", "127.0.0.1:" + std::to_string(HostingPort(game.options))};
  }
  Outcome Heading(const SessionGame&) const override {
    std::string arguments;
    for (size_t i = 1; i < program_.argv.size(); ++i) arguments += " " + Printable(program_.argv[i]);
    return Outcome().Show("Relaying with " + program_.name + arguments);
  }

  // The relay starts afresh after each game that began (DOSBox's: that
  // was full), so that the next one need not wait for it to forget the
  // players gone (the engines' server gives them 30 s); DOSBox's tunnel
  // server, which forgets no client, also once its places are all taken
  // but a seat's player has none (DosBoxTunnelBlocked); at most once each
  // FreshStartSeconds. One that ends by itself is started again, within
  // the restart budget, unless another program holds its port. Each end
  // closes every seat, told so on its line.
  ProgramEnd Start(const SessionGame& game) override {
    const Supervision supervision = Supervise();
    RestartBudget budget;
    for (;;) {
      clients_.clear();
      gameEnded_ = tunnelBlocked_ = false;
      WaitForFreePort(HostingPort(game.options), program_.name);
      const ProgramEnd end = RunSupervised(program_.argv, supervision);
      if (end.passedOn) return end;
      // Whatever comes next, the games of the seats held were the old
      // server's.
      seats_->Restarted();
      if (end.stopped) {
        Say(Outcome().Show(tunnelBlocked_ ? "kob: DOSBox's tunnel has no place left for the players who hold a seat: "
                                            "it starts afresh."
                                          : "kob: " + program_.name + " starts afresh for the next game."));
        continue;
      }
      Say(Outcome().Line(EndLine(program_, end)));
      if (!end.started && end.error == ENOENT) return end;
      if (UdpPortTaken(HostingPort(game.options))) continue;  // not its fault: it waits for the port
      if (!budget.Take(RestartBudget::Clock::now())) {
        Say(Outcome().Line("the relay ended " + std::to_string(MostRelayRestartsPerMinute + 1) +
                           " times within a minute: giving up"));
        return end;
      }
      Say(Outcome().Line("starting " + program_.name + " again"));
    }
  }
  // A relay that gave up was told as it went.
  Outcome Ended(const ProgramEnd& end) override {
    if (!end.passedOn) return {1, ""};
    return Outcome().Show(std::string("kob: the relay has stopped (") + strsignal(end.passedOn) + ").");
  }

 private:
  Supervision Supervise() {
    Supervision supervision;
    supervision.environment = program_.environment;
    supervision.output.copyTo = log_.Get();
    supervision.output.pseudoTerminal = dosBox_;  // DOSBox writes each line as it goes only there
    supervision.output.line = [this](const std::string& line) {
      const std::string connect = "IPXSERVER: Connect from ";
      const size_t at = line.find(connect);
      if (at == std::string::npos) return;
      std::string address = line.substr(at + connect.size(), 15);
      address = address.substr(0, address.find_first_not_of("0123456789."));
      clients_.push_back(address);
    };
    supervision.wakeFd = seats_->WakeFd();
    supervision.stopWanted = [this] {
      gameEnded_ = seats_->GameEnded() || gameEnded_;
      // Weighed when a client came or the seats changed (RelaySeats wakes it).
      const bool blocked = dosBox_ && DosBoxTunnelBlocked(clients_, seats_->SeatAddresses());
      if (!gameEnded_ && !blocked) return false;
      const auto now = FreshStartBound::Clock::now(), next = freshStarts_.Next(now);
      if (next <= now) {
        freshStarts_.Take(now);
        tunnelBlocked_ = blocked && !gameEnded_;
        return true;
      }
      if (!toldBound_) {
        Say(Outcome().Show("kob: games end faster than one each " + std::to_string(FreshStartSeconds) +
                           " s: " + program_.name + " starts afresh at most that often."));
        toldBound_ = true;
      }
      seats_->WakeAt(next);
      return false;
    };
    return supervision;
  }

  NativeEnvironment environment_;
  bool dosBox_ = false;
  RelayProgram program_;
  UniqueFd log_;
  RelaySeats* seats_ = nullptr;       // the session holds them
  std::vector<std::string> clients_;  // the addresses of the tunnel's clients in this run
  bool gameEnded_ = false;
  bool tunnelBlocked_ = false;  // the fresh start under way is for DOSBox's tunnel
  FreshStartBound freshStarts_;
  bool toldBound_ = false;  // that fresh starts wait for their bound
};

}  // namespace

int RunRelay(const LaunchRecord& launch, const RunOptions& options) {
  RelayRunner runner;
  return RunSession(runner, launch, options);
}
