// SPDX-License-Identifier: GPL-2.0-or-later
// The relay: its program, its join block, the game's description with the
// players' seats, and the run that starts it again when it dies.
#include "runner/relay.h"

#include <fcntl.h>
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
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/dosbox.h"
#include "runner/join_block.h"
#include "runner/native.h"
#include "runner/session.h"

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

std::vector<std::string> SeatLines(const std::vector<std::string>& before, const std::vector<std::string>& now,
                                   int of) {
  std::vector<std::string> lines;
  const std::string count = std::to_string(now.size()) + " of " + std::to_string(of);
  for (const std::string& seat : before)
    if (std::find(now.begin(), now.end(), seat) == now.end()) lines.push_back(seat + " left: " + count + " players");
  for (const std::string& seat : now)
    if (std::find(before.begin(), before.end(), seat) == before.end())
      lines.push_back(seat + " took a seat: " + count + " players");
  if (static_cast<int>(now.size()) >= of && static_cast<int>(before.size()) < of)
    lines.push_back("The game is full (" + count + "): it starts once every player's game has connected.");
  return lines;
}

namespace {

// The game's description and the players' seats, served for as long as it
// lives; its lines go to stdout as the seats change. It asks the relay to
// start afresh (Wanted, with a byte on the pipe) once a game that was full
// has lost every player, and knows whether seats are held.
class RelaySeats : public Served {
 public:
  // files: null when this computer lacks them, why saying what.
  RelaySeats(const LaunchRecord& launch, const RunOptions& options, GameDescription::Family family,
             const HostedFiles* files, std::string why, HostInfo& info) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead_.Reset(ends[0]);
      wakeWrite_.Reset(ends[1]);
    }
    GameDescription description;
    if (files && DescribeHostedGame(launch, options, family, *files, description, why)) {
      server_ = std::make_unique<DescriptionServer>(
          description, [this](int, int of, const std::vector<HeldSeat>& seats) { Changed(of, seats); });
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

  int WakeFd() const { return wakeRead_.Get(); }
  bool Held() const { return held_ > 0; }
  // Whether a game ended since the last ask; drains the pipe.
  bool GameEnded() {
    char bytes[16];
    while (wakeRead_.IsOpen() && read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
    }
    return ended_.exchange(false);
  }

 private:
  // From the server's thread, one call at a time.
  void Changed(int of, const std::vector<HeldSeat>& seats) {
    std::vector<std::string> now;
    for (const HeldSeat& seat : seats) now.push_back(Printable(seat.name) + " (" + Printable(seat.address) + ")");
    Outcome said;
    for (const std::string& line : SeatLines(seats_, now, of)) said.Show(line);
    Say(said);
    if (static_cast<int>(now.size()) >= of) filled_ = true;
    seats_ = now;
    held_ = static_cast<int>(now.size());
    if (filled_ && now.empty()) {
      filled_ = false;
      ended_ = true;
      if (wakeWrite_.IsOpen() && write(wakeWrite_.Get(), "!", 1) < 0) {
      }
    }
  }

  std::unique_ptr<DescriptionServer> server_;
  UniqueFd wakeRead_, wakeWrite_;
  std::vector<std::string> seats_;  // the server thread's
  bool filled_ = false;             // the same
  std::atomic<int> held_{0};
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
  bool Searches(const SessionGame&) const override { return false; }

  Outcome Settle(SessionGame& game) override {
    const Outcome refused = StopFor(RelayRefusal(game.launch, game.options));
    return refused.Stops() ? refused : StopFor(DescriptionPortRefusal(game.options), 2);
  }
  Outcome Check(const SessionGame&) override { return {}; }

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
    Outcome outcome;
    if (!log_.IsOpen())
      outcome.Warning(DosName(LogName) + " cannot be written (" + strerror(errno) + "); DOSBox's output is not kept");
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
    auto seats =
        std::make_unique<RelaySeats>(game.launch, game.options, family, haveFiles ? &files : nullptr, filesNote, info);
    seats_ = seats.get();
    return seats;
  }
  Outcome Heading(const SessionGame&) const override {
    std::string arguments;
    for (size_t i = 1; i < program_.argv.size(); ++i) arguments += " " + Printable(program_.argv[i]);
    return Outcome().Show("Relaying with " + program_.name + arguments);
  }

  HostGame Host(const SessionGame&) const override { return {}; }
  Answer AskProgram(const SessionGame&) override { return Answer::No; }

  // The relay starts afresh after each game that was full, so that the
  // next one need not wait for it to forget the players gone (the engines'
  // server gives them 30 s); DOSBox's tunnel server, which forgets no
  // client, also once it is full and nobody holds a seat. One that ends by
  // itself is started again, within the restart budget.
  ProgramEnd Start(const SessionGame&) override {
    const Supervision supervision = Supervise();
    RestartBudget budget;
    for (;;) {
      registered_ = 0;
      gameEnded_ = false;
      const ProgramEnd end = RunSupervised(program_.argv, supervision);
      if (end.passedOn) return end;
      if (end.stopped) {
        Say(Outcome().Show("kob: " + program_.name + " starts afresh for the next game."));
        continue;
      }
      Say(Outcome().Line(EndLine(program_, end)));
      if (!end.started && end.error == ENOENT) return end;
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
      if (line.find("IPXSERVER: Connect from ") != std::string::npos) ++registered_;
    };
    supervision.wakeFd = seats_->WakeFd();
    supervision.stopWanted = [this] {
      gameEnded_ = seats_->GameEnded() || gameEnded_;
      return gameEnded_ || (dosBox_ && registered_ > DosBoxRelayClients && !seats_->Held());
    };
    return supervision;
  }

  NativeEnvironment environment_;
  bool dosBox_ = false;
  RelayProgram program_;
  UniqueFd log_;
  RelaySeats* seats_ = nullptr;  // the session holds them
  int registered_ = 0;           // the tunnel's clients in this run
  bool gameEnded_ = false;
};

}  // namespace

int RunRelay(const LaunchRecord& launch, const RunOptions& options) {
  RelayRunner runner;
  return RunSession(runner, launch, options);
}
