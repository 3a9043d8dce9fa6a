// SPDX-License-Identifier: GPL-2.0-or-later
// The native runner: the engine's command line for a launch, the hosting
// side's block, the joining side's wait, and the engine's run.
#include "runner/native.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <sstream>

#include "files/dosfile.h"
#include "files/dosname.h"
#include "files/printable.h"
#include "files/listfile.h"
#include "launch/writer.h"
#include "net/address.h"
#include "net/peer.h"
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/join_block.h"
#include "runner/session.h"
#include "runner/tcp_host.h"
#include "runner/wait_for_host.h"

namespace {

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Words of the DOS drivers that the engine's networking replaces: the
// serial port, the modem's answer and dial, the number of players. The
// launch's own driver lines never reach the engine; the same words among
// the arguments kob was started with are left out with their values.
bool IsDriverWord(const std::string& word) {
  for (const char* driver : {"-COM1", "-COM2", "-COM3", "-COM4", "-answer", "-dial", "-nodes"})
    if (Same(word, driver)) return true;
  return false;
}

// Who this computer is in the game, and whom it joins.
struct Position {
  Side role = Side::Alone;
  std::string peer;
  int peerPort = 0;
};

// What stops the command: the line and kob's exit status.
struct Refusal {
  int status = 0;
  std::string why;
  explicit operator bool() const { return !why.empty(); }
};

// The IWAD: the game's own from the engines' search, else Freedoom's
// stand-in. Sets the command's IWAD and the summary's words for it.
Refusal ChooseIwad(const Engine& engine, const char* program, const NativeEnvironment& environment,
                   NativeCommand& command) {
  const IwadFound found = FindIwad(engine, environment, command.notes);
  const std::string freedoom =
      engine.freedoom ? WithoutTrailingSlashes(environment.freedoomDir) + "/" + engine.freedoom : "";
  const std::string notFound = "no IWAD " + IwadNames(engine) + " in this directory or where the engines look for it";
  if (!found.path.empty()) {
    command.iwad = found.path;
    command.iwadText = Printable(Basename(found.path)) + " from " + found.where;
    return {};
  }
  if (engine.freedoom && IsDosFile(freedoom) && HasIwadMagic(freedoom)) {
    command.iwad = FullPath(freedoom);
    command.freedoom = true;
    command.iwadText = std::string("Freedoom's ") + engine.freedoom + " (" + notFound + ")";
    return {};
  }
  if (engine.freedoom) {
    if (IsDosFile(freedoom)) command.notes.push_back(NoIwadNote(freedoom));
    return {1, notFound + ", and Freedoom's " + engine.freedoom + " is not in " + Printable(environment.freedoomDir) +
                   " (Debian package freedoom)\n" + IwadSources(engine)};
  }
  return {1, notFound + ": " + program + " needs the IWAD of " + engine.game + "\n" + IwadSources(engine)};
}

// The game's options as the engine takes them, a line's option and values
// side by side. Every -file line (the WAD list's, and one among the
// arguments kob was started with) goes into one -file at the place of the
// first, as the engine reads only the first; its words are all file names,
// even one that starts with '-'.
Refusal AddGameArguments(const LaunchRecord& launch, NativeCommand& command) {
  std::vector<std::string>& argv = command.argv;
  std::vector<std::string>& files = command.wadFiles;
  size_t filesAt = 0;
  for (const ParameterLine& line : ParameterLines(launch, false)) {
    std::vector<std::string> words;
    for (const std::string& word : line.words)
      if (!word.empty()) words.push_back(word);
    if (words.empty() || IsDriverWord(words[0])) continue;
    if (!Same(words[0], "-file")) {
      argv.insert(argv.end(), words.begin(), words.end());
      continue;
    }
    if (filesAt == 0) filesAt = argv.size();
    for (size_t i = 1; i < words.size(); ++i) {
      std::string why;
      const std::string file = FindDosFile(words[i], why);
      if (file.empty()) return {1, "the WAD file " + Printable(words[i]) + " " + why};
      files.push_back(file);
    }
  }
  if (!files.empty()) {
    argv.insert(argv.begin() + static_cast<long>(filesAt), "-file");
    argv.insert(argv.begin() + static_cast<long>(filesAt) + 1, files.begin(), files.end());
  }
  return {};
}

// Who hosts: without --peer or --join this computer, except that the
// calling modem joins the one that waits; in a TCP/IP game the picked
// computer the host rule chose (options.tcpHost).
Refusal ChooseSide(const LaunchRecord& launch, const RunOptions& options, Position& side) {
  side.role = options.peerHost.empty() && !options.join ? Side::Host : Side::Join;
  side.peer = options.peerHost;
  side.peerPort = options.peerPort ? options.peerPort : options.port;
  switch (launch.connection) {
    case LaunchRecord::Modem:
      if (launch.modem == LaunchRecord::Wait && side.role == Side::Join)
        return {2, std::string("this modem game waits for the call, so this computer hosts: ") +
                       (options.join ? "--join" : "--peer") + " is for the side that calls"};
      if (launch.modem == LaunchRecord::Call && side.role == Side::Host)
        return {2, "this modem game calls the other computer: name it with --peer HOST[:PORT] or find it with --join"};
      break;
    case LaunchRecord::TCP: {
      // No computers picked: the panel left the connection to the host.
      if (launch.connectionFromHost) break;
      if (!options.peerHost.empty() || options.join)
        return {2, std::string("a TCP/IP game takes its host from the computers picked in KOB.LST, not from ") +
                       (options.join ? "--join" : "--peer")};
      if (launch.hosts.empty()) return {1, "the TCP/IP launch picked no computers"};
      const LaunchRecord::Host& host = launch.hosts[options.tcpHost < launch.hosts.size() ? options.tcpHost : 0];
      side.role = host.own ? Side::Host : Side::Join;
      side.peer = host.address;
      side.peerPort = options.port;
      if (side.role == Side::Join && !IsHostName(side.peer))
        return {1, "the address \"" + Printable(side.peer) + "\" of the hosting computer in KOB.LST is no host name"};
      break;
    }
    case LaunchRecord::Single:
    case LaunchRecord::None:
      side.role = Side::Alone;
      break;
    case LaunchRecord::Serial:
    case LaunchRecord::IPX:
      break;
  }
  return {};
}

// An IPX joiner's engine is told the number of players too: a host's
// engine goes by its own and ignores it, and on a relay (kob --serve)
// whichever player connects first starts the game with it once all are
// there.
void AddPlayerCount(const LaunchRecord& launch, std::vector<std::string>& argv) {
  if (launch.connection == LaunchRecord::IPX) argv.insert(argv.end(), {"-nodes", std::to_string(launch.players)});
}

// The engine's network arguments for the side, and the summary's words for it.
Refusal AddNetworkArguments(const LaunchRecord& launch, const RunOptions& options, const Position& side,
                            NativeCommand& command) {
  std::vector<std::string>& argv = command.argv;
  if (side.role == Side::Host) {
    const int players = launch.players;  // two over serial cable and modem
    command.hosts = true;
    argv.insert(argv.end(), {"-privateserver", "-nodes", std::to_string(players)});
    if (options.port) argv.insert(argv.end(), {"-port", std::to_string(options.port)});
    command.roleText =
        ", hosting " + std::to_string(players) + " players on UDP port " + std::to_string(HostingPort(options));
  } else if (side.role == Side::Join && side.peer.empty()) {
    // --join: kob finds the game, and the command is built again for its host.
    command.searches = true;
    command.roleText = ", joining a game found on this network";
  } else if (side.role == Side::Join) {
    if (side.peer.find(':') != std::string::npos)
      return {2, "the engines play over IPv4 only: " + side.peer + " is an IPv6 address"};
    if (!IsHostName(side.peer)) return {2, "--peer " + Printable(side.peer) + " is no host name"};
    command.peer = side.peer;
    command.peerPort = side.peerPort ? side.peerPort : EngineDefaultPort;
    argv.insert(argv.end(), {"-connect", side.peerPort ? side.peer + ":" + std::to_string(side.peerPort) : side.peer});
    AddPlayerCount(launch, argv);
    command.roleText = ", joining the game on " + side.peer + " port " + std::to_string(command.peerPort);
  }
  return {};
}

}  // namespace

std::string StartLine(const NativeCommand& command, const std::string& program, const std::string& insteadOf) {
  return "Starting " + program + (insteadOf.empty() ? "" : " (" + insteadOf + " is not installed)") + " with " +
         command.iwadText + command.roleText;
}

NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const NativeEnvironment& environment) {
  NativeCommand command;
  auto failed = [&command](const Refusal& refusal) {
    command.status = refusal.status;
    command.error = refusal.why;
    command.argv.clear();
    return command;
  };
  const Engine* engine = EngineOf(launch.game);
  if (!engine) return failed({1, "the launch names no game, so there is no engine to start"});
  const char* program = engine->programs[options.engine == RunOptions::Crispy ? 1 : 0];
  if (Refusal refusal = ChooseIwad(*engine, program, environment, command)) return failed(refusal);
  command.argv = {program, "-iwad", command.iwad};
  if (Refusal refusal = AddGameArguments(launch, command)) return failed(refusal);
  Position side;
  if (Refusal refusal = ChooseSide(launch, options, side)) return failed(refusal);
  if (Refusal refusal = AddNetworkArguments(launch, options, side, command)) return failed(refusal);
  command.summary = StartLine(command, program, "");
  return command;
}

int RunNative(const LaunchRecord& launch, const RunOptions& options) {
  return RunNative(launch, options, ProcessEnvironment());
}

namespace {

// The engine's arguments as one line, each in its safe form; one that holds
// a blank in quotes.
std::string ArgumentLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string word = Printable(argv[i]);
    line += (line.empty() ? "" : " ") + (word.find(' ') == std::string::npos ? word : "'" + word + "'");
  }
  return line;
}

// A TCP/IP game: every player's kob picks the same hosting computer, from
// the picked computers' addresses, each resolved once; the engine gets the
// addresses as they resolved. Stops when none can host.
Outcome TakeTcpHost(SessionGame& game) {
  LaunchRecord& launch = game.launch;
  if (launch.connection != LaunchRecord::TCP || !game.options.peerHost.empty() || game.options.join) return {};
  const TcpHosting hosting = ChooseTcpHost(launch.hosts, ResolveIPv4, game.ownAddresses);
  if (!hosting.error.empty()) return {1, hosting.error};
  for (size_t i = 0; i < launch.hosts.size(); ++i) launch.hosts[i].address = DottedQuad(hosting.addresses[i]);
  game.options.tcpHost = hosting.host;
  return Outcome().Warning(hosting.warning);
}

// The engine that runs: the chosen family's, or without --engine the other
// family's, which takes the same command line.
struct EngineToRun {
  std::string program;     // its name
  std::string executable;  // where it is
  std::string insteadOf;   // the chosen family's program that is not installed, or ""
};

// Stops when no engine of the game is installed.
Outcome FindEngineToRun(const std::string& program, const RunOptions& options, const NativeEnvironment& environment,
                        EngineToRun& run) {
  run = {program, FindEngine(program, environment), ""};
  if (!run.executable.empty()) return {};
  if (options.engineChosen)
    return {1, program + " is not installed (Debian package " + EnginePackage(options.engine) + ")"};
  const std::string other = OtherFamilyProgram(program);
  run = {other, FindEngine(other, environment), program};
  if (!run.executable.empty()) return {};
  const RunOptions::Engine otherFamily =
      options.engine == RunOptions::Crispy ? RunOptions::Chocolate : RunOptions::Crispy;
  return {1, "neither " + program + " nor " + other + " is installed (Debian package " + EnginePackage(options.engine) +
                 " or " + EnginePackage(otherFamily) + ")"};
}

// The native engines' part of the session: the engine's command for the
// game, the family that runs it, the host's engine asked by its own query.
class NativeRunner : public SessionRunner {
 public:
  explicit NativeRunner(const NativeEnvironment& environment) : environment_(environment) {}

  // What this computer has for a game described: the IWAD and the engines.
  bool IwadFor(const std::string& game, std::string& path, std::string& text) const override {
    return NativeIwadFor(game, environment_, path, text);
  }
  bool Installed(const std::string& program) const override { return !FindEngine(program, environment_).empty(); }

  Side SideOf(const SessionGame&) const override {
    if (command_.hosts) return Side::Host;
    return command_.searches || !command_.peer.empty() ? Side::Join : Side::Alone;
  }
  bool Searches(const SessionGame&) const override { return command_.searches; }

  Outcome Settle(SessionGame& game) override { return TakeTcpHost(game); }

  // Builds the command and finds its engine; a note is said once.
  Outcome Check(const SessionGame& game) override {
    NativeCommand command = BuildNativeCommand(game.launch, game.options, environment_);
    Outcome outcome;
    for (const std::string& note : command.notes)
      if (told_.insert(note).second) outcome.Line(note);
    if (!command.error.empty()) return outcome.Then({command.status, command.error});
    EngineToRun run;
    if (outcome.Then(FindEngineToRun(command.argv[0], game.options, environment_, run)).Stops()) return outcome;
    command.summary = StartLine(command, run.program, run.insteadOf);
    command_ = command;
    run_ = run;
    return outcome;
  }

  // The host's address, resolved once.
  Outcome Ready(const SessionGame&) override {
    std::string why;
    if (command_.peer.empty() || ResolveIPv4(command_.peer, host_.address, why)) {
      host_.port = command_.peerPort;
      return {};
    }
    return {1, "cannot find the computer " + command_.peer + ": " + why};
  }

  // The family that really runs: the others' engine should be of it too.
  std::string EngineWord() const override { return Crispy() ? "crispy" : ""; }
  std::unique_ptr<Served> Describe(const SessionGame& game, HostInfo& info) override {
    return std::make_unique<HostedDescription>(game.launch, game.options,
                                               Crispy() ? GameDescription::Crispy : GameDescription::Chocolate,
                                               HostedFiles{command_.iwad, command_.freedoom, command_.wadFiles},
                                               HostSeatRules(game.options, !EngineQuery(game).empty()), info);
  }
  // The hosting engine, asked on this computer at the game's port.
  std::vector<std::string> EngineQuery(const SessionGame& game) const override {
    if (!command_.hosts || run_.executable.empty()) return {};
    return {run_.executable, "-query", "127.0.0.1:" + std::to_string(HostingPort(game.options))};
  }
  Outcome Heading(const SessionGame&) const override {
    return Outcome().Show(command_.summary).Show(run_.program + " gets: " + ArgumentLine(command_.argv));
  }

  HostGame Host(const SessionGame&) const override { return host_; }
  Answer AskProgram(const SessionGame&) override {
    const std::string where = DottedQuad(host_.address) + ":" + std::to_string(host_.port);
    return AskEngineServer({run_.executable, "-iwad", command_.iwad}, where);
  }
  bool HostCountsPlayers() const override { return true; }

  // A hosting side keeps the terminal for kob's own lines, how to join and
  // the players as they come: the engine's start-up lines and whatever else
  // it writes go into a log of their own, and its last lines are shown when
  // it fails.
  ProgramEnd Start(const SessionGame& game) override {
    std::vector<std::string> argv = command_.argv;
    argv[0] = run_.executable;
    if (!command_.hosts || !OpenEngineLog()) return RunProgram(argv, nullptr, game.watch);
    return RunProgram(argv, &log_.output, game.watch);
  }
  Outcome Ended(const ProgramEnd& end) override {
    Outcome outcome;
    if (log_.fd >= 0) outcome = CloseEngineLog(end);
    return outcome.Then({ExitStatusOf(end), DescribeEnd(run_.program, end)});
  }

 private:
  bool Crispy() const { return run_.program.rfind("crispy-", 0) == 0; }

  // Opens the log and says where the engine's lines go: true, or false
  // with a warning when it cannot be written (the engine's lines then reach
  // the terminal as they would without it).
  bool OpenEngineLog() {
    log_.name = DosName(EngineLogName);
    log_.fd = OpenDosFileForWriting(EngineLogName);
    if (log_.fd < 0) {
      Say(Outcome().Warning(log_.name + " cannot be written (" + strerror(errno) + "); " + run_.program +
                            "'s lines come here"));
      return false;
    }
    Say(Outcome().Show("The engine's lines go into " + log_.name + " (the last ones shown if it fails)."));
    log_.output.copyTo = log_.fd;
    log_.output.quiet = true;
    log_.output.pseudoTerminal = true;  // each line written as it goes
    log_.output.line = [this](const std::string& line) {
      std::string kept = line.substr(0, LongestLineKept);
      if (!kept.empty() && kept.back() == '\r') kept.pop_back();
      log_.last.push_back(kept);
      if (log_.last.size() > LastLinesShown) log_.last.pop_front();
    };
    return true;
  }

  // After the engine's end: its last lines when it failed, and a log that
  // could not be kept whole.
  Outcome CloseEngineLog(const ProgramEnd& end) {
    Outcome outcome;
    int error = end.copyError;
    if (close(log_.fd) != 0 && error == 0) error = errno;
    log_.fd = -1;
    if (end.started && (end.signaled || end.code != 0) && !log_.last.empty()) {
      outcome.Show("The last lines of " + log_.name + ":");
      for (const std::string& line : log_.last) outcome.Show("  " + Printable(line));
    }
    if (error != 0) outcome.Line(log_.name + " was not written whole (" + strerror(error) + ")");
    return outcome;
  }

  static constexpr const char* EngineLogName = "KOBGAME.LOG";
  static constexpr size_t LastLinesShown = 8;
  static constexpr size_t LongestLineKept = 300;
  struct EngineLog {
    int fd = -1;
    std::string name;
    std::deque<std::string> last;  // the last lines, each cut to LongestLineKept
    ProgramOutput output;
  };
  EngineLog log_;

  const NativeEnvironment& environment_;
  NativeCommand command_;  // for the game as it stands
  EngineToRun run_;
  std::set<std::string> told_;  // the notes said already
  HostGame host_;
};

}  // namespace

bool NativeIwadFor(const std::string& game, const NativeEnvironment& environment, std::string& path,
                   std::string& text) {
  const Engine* engine = EngineOf(game);
  NativeCommand found;
  if (!engine || ChooseIwad(*engine, engine->programs[0], environment, found)) return false;
  path = found.iwad;
  text = found.freedoom ? std::string("Freedoom's ") + engine->freedoom : Printable(Basename(found.iwad));
  return true;
}

int RunNative(const LaunchRecord& launch, const RunOptions& options, const NativeEnvironment& environment) {
  NativeRunner runner(environment);
  return RunSession(runner, launch, options);
}
