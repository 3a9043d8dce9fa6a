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
#include "net/router.h"
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/join_block.h"
#include "runner/join_game.h"
#include "runner/join_search.h"
#include "runner/portmap.h"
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

enum class Role { Alone, Host, Join };

// Who this computer is in the game, and whom it joins.
struct Side {
  Role role = Role::Alone;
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
Refusal ChooseSide(const LaunchRecord& launch, const RunOptions& options, Side& side) {
  side.role = options.peerHost.empty() && !options.join ? Role::Host : Role::Join;
  side.peer = options.peerHost;
  side.peerPort = options.peerPort ? options.peerPort : options.port;
  switch (launch.connection) {
    case LaunchRecord::Modem:
      if (launch.modem == LaunchRecord::Wait && side.role == Role::Join)
        return {2, std::string("this modem game waits for the call, so this computer hosts: ") +
                       (options.join ? "--join" : "--peer") + " is for the side that calls"};
      if (launch.modem == LaunchRecord::Call && side.role == Role::Host)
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
      side.role = host.own ? Role::Host : Role::Join;
      side.peer = host.address;
      side.peerPort = options.port;
      if (side.role == Role::Join && !IsHostName(side.peer))
        return {1, "the address \"" + Printable(side.peer) + "\" of the hosting computer in KOB.LST is no host name"};
      break;
    }
    case LaunchRecord::Single:
    case LaunchRecord::None:
      side.role = Role::Alone;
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
Refusal AddNetworkArguments(const LaunchRecord& launch, const RunOptions& options, const Side& side,
                            NativeCommand& command) {
  std::vector<std::string>& argv = command.argv;
  if (side.role == Role::Host) {
    const int players = launch.players;  // two over serial cable and modem
    command.hosts = true;
    argv.insert(argv.end(), {"-privateserver", "-nodes", std::to_string(players)});
    if (options.port) argv.insert(argv.end(), {"-port", std::to_string(options.port)});
    command.roleText =
        ", hosting " + std::to_string(players) + " players on UDP port " + std::to_string(HostingPort(options));
  } else if (side.role == Role::Join && side.peer.empty()) {
    // --join: kob finds the game, and the command is built again for its host.
    command.searches = true;
    command.roleText = ", joining a game found on this network";
  } else if (side.role == Role::Join) {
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
  Side side;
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

}  // namespace

namespace {

// A TCP/IP game: every player's kob picks the same hosting computer, from
// the picked computers' addresses, each resolved once; the engine gets the
// addresses as they resolved. 0, or kob's exit status when none can host.
int TakeTcpHost(LaunchRecord& launch, RunOptions& options, const std::vector<std::string>& ownAddresses) {
  if (launch.connection != LaunchRecord::TCP || !options.peerHost.empty() || options.join) return 0;
  const TcpHosting hosting = ChooseTcpHost(launch.hosts, ResolveIPv4, ownAddresses);
  if (!hosting.error.empty()) {
    fprintf(stderr, "kob: %s\n", hosting.error.c_str());
    return 1;
  }
  if (!hosting.warning.empty()) fprintf(stderr, "kob: warning: %s\n", hosting.warning.c_str());
  for (size_t i = 0; i < launch.hosts.size(); ++i) launch.hosts[i].address = DottedQuad(hosting.addresses[i]);
  options.tcpHost = hosting.host;
  return 0;
}

// The engine that runs: the chosen family's, or without --engine the other
// family's, which takes the same command line.
struct EngineToRun {
  std::string program;     // its name
  std::string executable;  // where it is
  std::string insteadOf;   // the chosen family's program that is not installed, or ""
};

// 0, or 1 when no engine of the game is installed (said in one line).
int FindEngineToRun(const std::string& program, const RunOptions& options, const NativeEnvironment& environment,
                    EngineToRun& run) {
  run = {program, FindEngine(program, environment), ""};
  if (!run.executable.empty()) return 0;
  if (options.engineChosen) {
    fprintf(stderr, "kob: %s is not installed (Debian package %s)\n", program.c_str(), EnginePackage(options.engine));
    return 1;
  }
  const std::string other = OtherFamilyProgram(program);
  run = {other, FindEngine(other, environment), program};
  if (!run.executable.empty()) return 0;
  const RunOptions::Engine otherFamily =
      options.engine == RunOptions::Crispy ? RunOptions::Chocolate : RunOptions::Crispy;
  fprintf(stderr, "kob: neither %s nor %s is installed (Debian package %s or %s)\n", program.c_str(), other.c_str(),
          EnginePackage(options.engine), EnginePackage(otherFamily));
  return 1;
}

// The command and the engine that runs it; a joiner's may change with the
// game it takes from its host.
struct NativeRun {
  NativeCommand command;
  EngineToRun run;
  std::set<std::string> told;  // the notes said already
};

// Builds the command and finds its engine: 0, or kob's exit status once it
// said why.
int PrepareNative(const LaunchRecord& launch, const RunOptions& options, const NativeEnvironment& environment,
                  NativeRun& native) {
  NativeCommand command = BuildNativeCommand(launch, options, environment);
  for (const std::string& note : command.notes)
    if (native.told.insert(note).second) fprintf(stderr, "kob: %s\n", note.c_str());
  if (!command.error.empty()) {
    fprintf(stderr, "kob: %s\n", command.error.c_str());
    return command.status;
  }
  EngineToRun run;
  if (const int status = FindEngineToRun(command.argv[0], options, environment, run)) return status;
  command.summary = StartLine(command, run.program, run.insteadOf);
  native.command = command;
  native.run = run;
  return 0;
}

// What this computer has for a game described, as the native runner finds
// it: the IWAD and the engines installed.
JoinSteps NativeFacts(const NativeEnvironment& environment) {
  JoinSteps steps;
  steps.iwadFor = [&environment](const std::string& game, std::string& path, std::string& text) {
    return NativeIwadFor(game, environment, path, text);
  };
  steps.installed = [&environment](const std::string& program) { return !FindEngine(program, environment).empty(); };
  return steps;
}

// A joining side with a peer: the host's kob asked first, its game taken,
// then the host's engine asked by its own query. 0, or kob's exit status.
int JoinAsNative(const LaunchRecord& recorded, LaunchRecord& launch, RunOptions& options,
                 const NativeEnvironment& environment, uint32_t peerAddress, NativeRun& native, SeatClaim& seat) {
  const std::string where = DottedQuad(peerAddress) + ":" + std::to_string(native.command.peerPort);
  JoinSteps steps = NativeFacts(environment);
  steps.what = "the game at " + where;
  steps.host = peerAddress;
  steps.port = native.command.peerPort;
  steps.waitSeconds = options.waitSeconds;
  steps.askProgram = [&] { return AskEngineServer({native.run.executable, "-iwad", native.command.iwad}, where); };
  steps.prepare = [&](const LaunchRecord& taken, const RunOptions& takenOptions) {
    return PrepareNative(taken, takenOptions, environment, native);
  };
  steps.writtenHosts = recorded.hosts;
  return JoinHostGame(steps, launch, options, seat);
}

// The hosting side's join block as far as the router, and kob's
// description of the game, served for as long as described lives.
HostInfo DescribeNativeGame(const LaunchRecord& launch, const RunOptions& options, const NativeRun& native,
                            const std::vector<std::string>& ownAddresses,
                            std::unique_ptr<HostedDescription>& described) {
  // The family that really runs: the others' engine should be of it too.
  const bool crispy = native.run.program.rfind("crispy-", 0) == 0;
  HostInfo info = MakeHostInfo(launch, options, ownAddresses, crispy ? "crispy" : "");
  const HostedFiles files{native.command.iwad, native.command.freedoom, native.command.wadFiles};
  described = std::make_unique<HostedDescription>(
      launch, options, crispy ? GameDescription::Crispy : GameDescription::Chocolate, files, info);
  return info;
}

// A hosting side keeps the terminal for kob's own lines, how to join and the
// players as they come: the engine's start-up lines and whatever else it
// writes go into a log of their own instead, and its last lines are shown
// when it fails.
const char* const EngineLogName = "KOBGAME.LOG";
constexpr size_t LastLinesShown = 8;
constexpr size_t LongestLineKept = 300;

struct EngineLog {
  int fd = -1;
  std::string name;
  std::deque<std::string> last;  // the last lines, each cut to LongestLineKept
  ProgramOutput output;
};

// Opens the log and tells the host where the engine's lines go: true, or
// false with a warning when it cannot be written (the engine's lines then
// reach the terminal as they would without it).
bool OpenEngineLog(const std::string& program, EngineLog& log) {
  log.name = DosName(EngineLogName);
  log.fd = OpenDosFileForWriting(EngineLogName);
  if (log.fd < 0) {
    fprintf(stderr, "kob: warning: %s cannot be written (%s); %s's lines come here\n", log.name.c_str(),
            strerror(errno), program.c_str());
    return false;
  }
  printf("The engine's lines go into %s (the last ones shown if it fails).\n", log.name.c_str());
  log.output.copyTo = log.fd;
  log.output.quiet = true;
  log.output.pseudoTerminal = true;  // each line written as it goes
  log.output.line = [&log](const std::string& line) {
    std::string kept = line.substr(0, LongestLineKept);
    if (!kept.empty() && kept.back() == '\r') kept.pop_back();
    log.last.push_back(kept);
    if (log.last.size() > LastLinesShown) log.last.pop_front();
  };
  return true;
}

// After the engine's end: its last lines when it failed, and a log that
// could not be kept whole.
void CloseEngineLog(const ProgramEnd& end, EngineLog& log) {
  int error = end.copyError;
  if (close(log.fd) != 0 && error == 0) error = errno;
  if (end.started && (end.signaled || end.code != 0) && !log.last.empty()) {
    fprintf(stderr, "kob: the last lines of %s:\n", log.name.c_str());
    for (const std::string& line : log.last) fprintf(stderr, "  %s\n", Printable(line).c_str());
  }
  if (error != 0) fprintf(stderr, "kob: %s was not written whole (%s)\n", log.name.c_str(), strerror(error));
}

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

int RunNative(const LaunchRecord& recorded, const RunOptions& given, const NativeEnvironment& environment) {
  LaunchRecord launch = recorded;
  RunOptions options = given;
  const std::vector<std::string> ownAddresses = LocalIPv4Addresses();  // read once, for all that asks
  if (const int status = TakeTcpHost(launch, options, ownAddresses)) return status;

  NativeRun native;
  if (const int status = PrepareNative(launch, options, environment, native)) return status;
  // --join: once the game is found, as with --peer and its host's address.
  if (native.command.searches) {
    if (const int status = FindGameToJoin(options)) return status;
    if (const int status = PrepareNative(launch, options, environment, native)) return status;
  }
  if (native.command.hosts && !DescriptionPortRefusal(options).empty()) {
    fprintf(stderr, "kob: %s\n", DescriptionPortRefusal(options).c_str());
    return 2;
  }
  std::string why;
  uint32_t peerAddress = 0;
  if (!native.command.peer.empty() && !ResolveIPv4(native.command.peer, peerAddress, why)) {
    fprintf(stderr, "kob: cannot find the computer %s: %s\n", native.command.peer.c_str(), why.c_str());
    return 1;
  }

  // What starts, said once nothing stands in its way: at once by the
  // hosting side, above how to join it; by a joining side once the host has
  // answered.
  const auto tellTheStart = [&] {
    printf("%s\n", native.command.summary.c_str());
    printf("%s gets: %s\n", native.run.program.c_str(), ArgumentLine(native.command.argv).c_str());
    fflush(stdout);
  };
  const bool hosts = native.command.hosts;
  std::unique_ptr<HostedDescription> described;  // for as long as the game runs
  std::unique_ptr<HostOnNetwork> onNetwork;      // the same
  SeatClaim seat;                                // the same
  HostInfo info;
  if (hosts) {
    info = DescribeNativeGame(launch, options, native, ownAddresses, described);
    onNetwork = std::make_unique<HostOnNetwork>(launch, options, NativeFacts(environment), ownAddresses, info);
  }
  PortMapSession router(PortsToOpen(options, launch.connection, hosts, info.describePort != 0), ownAddresses);
  EngineLog log;
  bool logged = false;
  if (hosts) {
    tellTheStart();
    AddPortMappings(info, router.Results(), router.Requests());
    fputs(HostBlockText(info).c_str(), stdout);
    if (const std::string other = onNetwork->OtherHostLine(); !other.empty()) printf("%s\n", other.c_str());
    logged = OpenEngineLog(native.run.program, log);
  }
  fflush(stdout);
  if (!native.command.peer.empty()) {
    if (const int waited = JoinAsNative(recorded, launch, options, environment, peerAddress, native, seat))
      return waited;
  }
  if (!hosts) tellTheStart();

  std::vector<std::string> argv = native.command.argv;
  argv[0] = native.run.executable;
  const ProgramEnd end = RunProgram(argv, logged ? &log.output : nullptr);
  router.Close();  // before kob may end by a signal passed on
  seat.Release();
  onNetwork.reset();
  described.reset();
  if (logged) CloseEngineLog(end, log);
  const std::string told = DescribeEnd(native.run.program, end);
  if (!told.empty()) fprintf(stderr, "kob: %s\n", told.c_str());
  EndByPassedOnSignal(end);
  return ExitStatusOf(end);
}
