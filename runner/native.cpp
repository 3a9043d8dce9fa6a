// SPDX-License-Identifier: GPL-2.0-or-later
// The native runner: the engine's command line for a launch, the hosting
// side's block, the joining side's wait, and the engine's run.
#include "runner/native.h"

#include <strings.h>

#include <cstdio>
#include <sstream>

#include "files/dosname.h"
#include "files/dostext.h"
#include "files/listfile.h"
#include "net/address.h"
#include "net/peer.h"
#include "net/router.h"
#include "process/process.h"
#include "runner/join_block.h"
#include "runner/portmap.h"
#include "runner/tcp_host.h"
#include "runner/wait_for_host.h"

namespace {

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Words of the DOS drivers that the engine's networking replaces: the
// serial port, the modem's answer and dial, the number of players.
bool IsDriverWord(const std::string& word) {
  for (const char* driver : {"-COM1", "-COM2", "-COM3", "-COM4", "-answer", "-dial", "-nodes"})
    if (Same(word, driver)) return true;
  return false;
}

enum class Role { Alone, Host, Join };

}  // namespace

NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const NativeEnvironment& environment) {
  NativeCommand command;
  auto failed = [&command](int status, const std::string& why) {
    command.status = status;
    command.error = why;
    command.argv.clear();
    return command;
  };
  const Engine* engine = EngineOf(launch.game);
  if (!engine) return failed(1, "the launch names no game, so there is no engine to start");
  const char* program = engine->programs[options.engine == RunOptions::Crispy ? 1 : 0];

  const IwadFound found = FindIwad(*engine, environment, command.notes);
  std::string iwadText;  // for the summary
  const std::string freedoom =
      engine->freedoom ? WithoutTrailingSlashes(environment.freedoomDir) + "/" + engine->freedoom : "";
  const std::string notFound = "no IWAD " + IwadNames(*engine) + " in this directory or where the engines look for it";
  if (!found.path.empty()) {
    command.iwad = found.path;
    iwadText = Printable(Basename(found.path)) + " from " + found.where;
  } else if (engine->freedoom && IsDosFile(freedoom) && HasIwadMagic(freedoom)) {
    command.iwad = FullPath(freedoom);
    command.freedoom = true;
    iwadText = std::string("Freedoom's ") + engine->freedoom + " (" + notFound + ")";
  } else if (engine->freedoom) {
    if (IsDosFile(freedoom)) command.notes.push_back(NoIwadNote(freedoom));
    return failed(1, notFound + ", and Freedoom's " + engine->freedoom + " is not in " +
                         Printable(environment.freedoomDir) + " (Debian package freedoom)\n" + IwadSources(*engine));
  } else {
    return failed(1, notFound + ": " + program + " needs the IWAD of " + engine->game + "\n" + IwadSources(*engine));
  }
  command.argv = {program, "-iwad", command.iwad};

  // The game's parameters, a line each: an option and its values. The words
  // of a -file line are all file names, even one that starts with '-'; they
  // go into one -file, as the engine reads only the first.
  std::vector<std::string> files;
  size_t filesAt = 0;
  std::istringstream lines(launch.parameters);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty() || IsDriverWord(words[0])) continue;
    if (!Same(words[0], "-file")) {
      command.argv.insert(command.argv.end(), words.begin(), words.end());
      continue;
    }
    if (filesAt == 0) filesAt = command.argv.size();
    for (size_t i = 1; i < words.size(); ++i) {
      std::string why;
      const std::string file = FindDosFile(words[i], why);
      if (file.empty()) return failed(1, "the WAD file " + Printable(words[i]) + " " + why);
      files.push_back(file);
    }
  }
  if (!files.empty()) {
    files.insert(files.begin(), "-file");
    command.argv.insert(command.argv.begin() + static_cast<long>(filesAt), files.begin(), files.end());
  }

  // Who hosts: without --peer or --join this computer, except that the
  // calling modem joins the one that waits; in a TCP/IP game the picked
  // computer the host rule chose (options.tcpHost).
  Role role = options.peerHost.empty() && !options.join ? Role::Host : Role::Join;
  std::string peer = options.peerHost;
  int peerPort = options.peerPort ? options.peerPort : options.port;
  switch (launch.connection) {
    case LaunchRecord::Modem:
      if (launch.modem == LaunchRecord::Wait && role == Role::Join)
        return failed(2, std::string("this modem game waits for the call, so this computer hosts: ") +
                             (options.join ? "--join" : "--peer") + " is for the side that calls");
      if (launch.modem == LaunchRecord::Call && role == Role::Host)
        return failed(2, "this modem game calls the other computer: name it with --peer HOST[:PORT]"
                         " or find it with --join");
      break;
    case LaunchRecord::TCP: {
      if (!options.peerHost.empty() || options.join)
        return failed(2, std::string("a TCP/IP game takes its host from the computers picked in KOB.LST,"
                                     " not from ") + (options.join ? "--join" : "--peer"));
      if (launch.hosts.empty()) return failed(1, "the TCP/IP launch picked no computers");
      const LaunchRecord::Host& host = launch.hosts[options.tcpHost < launch.hosts.size() ? options.tcpHost : 0];
      role = host.own ? Role::Host : Role::Join;
      peer = host.address;
      peerPort = options.port;
      if (role == Role::Join && !IsHostName(peer))
        return failed(1, "the address \"" + Printable(peer) +
                             "\" of the hosting computer in KOB.LST is no host name");
      break;
    }
    case LaunchRecord::Single:
    case LaunchRecord::None:
      role = Role::Alone;
      break;
    case LaunchRecord::Serial:
    case LaunchRecord::IPX:
      break;
  }

  command.summary = std::string("Starting ") + program + " with " + iwadText;
  if (role == Role::Host) {
    const int players = launch.players;  // two over serial cable and modem
    command.hosts = true;
    command.argv.insert(command.argv.end(), {"-privateserver", "-nodes", std::to_string(players)});
    if (options.port) command.argv.insert(command.argv.end(), {"-port", std::to_string(options.port)});
    command.summary += ", hosting " + std::to_string(players) + " players on UDP port " +
                       std::to_string(HostingPort(options));
  } else if (role == Role::Join && peer.empty()) {
    // --join: the engine finds the game itself, on the port it is told.
    command.searches = true;
    command.peerPort = HostingPort(options);
    command.argv.push_back("-autojoin");
    if (options.port) command.argv.insert(command.argv.end(), {"-port", std::to_string(options.port)});
    command.summary += ", joining a game on this network (UDP port " + std::to_string(command.peerPort) + ")";
  } else if (role == Role::Join) {
    if (peer.find(':') != std::string::npos)
      return failed(2, "the engines play over IPv4 only: " + peer + " is an IPv6 address");
    if (!IsHostName(peer)) return failed(2, "--peer " + Printable(peer) + " is no host name");
    command.peer = peer;
    command.peerPort = peerPort ? peerPort : EngineDefaultPort;
    command.argv.insert(command.argv.end(),
                        {"-connect", peerPort ? peer + ":" + std::to_string(peerPort) : peer});
    command.summary +=
        ", joining the game on " + peer + " port " + std::to_string(peerPort ? peerPort : EngineDefaultPort);
  }
  return command;
}

int RunNative(const LaunchRecord& launch, const RunOptions& options) {
  return RunNative(launch, options, ProcessEnvironment());
}

namespace {

const char* LinkName(LaunchRecord::Connection connection) {
  switch (connection) {
    case LaunchRecord::Serial:
      return "the serial cable";
    case LaunchRecord::Modem:
      return "the modem";
    case LaunchRecord::TCP:
      return "TCP/IP";
    default:
      return "IPX";
  }
}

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

int RunNative(const LaunchRecord& recorded, const RunOptions& given, const NativeEnvironment& environment) {
  // A TCP/IP game: every player's kob picks the same hosting computer, from
  // the picked computers' addresses, each resolved once; the engine gets the
  // addresses as they resolved.
  LaunchRecord launch = recorded;
  const std::vector<std::string> ownAddresses = LocalIPv4Addresses();  // read once, for all that asks
  RunOptions options = given;
  if (launch.connection == LaunchRecord::TCP && options.peerHost.empty() && !options.join) {
    const TcpHosting hosting = ChooseTcpHost(launch.hosts, ResolveIPv4, ownAddresses);
    if (!hosting.error.empty()) {
      fprintf(stderr, "kob: %s\n", hosting.error.c_str());
      return 1;
    }
    if (!hosting.warning.empty()) fprintf(stderr, "kob: warning: %s\n", hosting.warning.c_str());
    for (size_t i = 0; i < launch.hosts.size(); ++i) launch.hosts[i].address = DottedQuad(hosting.addresses[i]);
    options.tcpHost = hosting.host;
  }

  NativeCommand command = BuildNativeCommand(launch, options, environment);
  for (const std::string& note : command.notes) fprintf(stderr, "kob: %s\n", note.c_str());
  if (!command.error.empty()) {
    fprintf(stderr, "kob: %s\n", command.error.c_str());
    return command.status;
  }
  std::string program = command.argv[0];
  std::string executable = FindEngine(program, environment);
  if (executable.empty() && !options.engineChosen) {
    // The other family takes the same command line; the start line says
    // which one runs.
    const std::string other = OtherFamilyProgram(program);
    const std::string found = FindEngine(other, environment);
    if (found.empty()) {
      fprintf(stderr, "kob: neither %s nor %s is installed (Debian package %s or %s)\n", program.c_str(),
              other.c_str(), EnginePackage(options.engine), EnginePackage(options.engine == RunOptions::Crispy ? RunOptions::Chocolate : RunOptions::Crispy));
      return 1;
    }
    command.summary.replace(0, ("Starting " + program).size(),
                            "Starting " + other + " (" + program + " is not installed)");
    program = other;
    executable = found;
  }
  if (executable.empty()) {
    fprintf(stderr, "kob: %s is not installed (Debian package %s)\n", program.c_str(), EnginePackage(options.engine));
    return 1;
  }
  std::string why;
  uint32_t peerAddress = 0;
  if (!command.peer.empty() && !ResolveIPv4(command.peer, peerAddress, why)) {
    fprintf(stderr, "kob: cannot find the computer %s: %s\n", command.peer.c_str(), why.c_str());
    return 1;
  }

  // What starts, said once nothing stands in its way: at once by the
  // hosting side, above how to join it; by a joining side once the host has
  // answered.
  const auto tellTheStart = [&] {
    printf("%s\n", command.summary.c_str());
    printf("%s gets: %s\n", program.c_str(), ArgumentLine(command.argv).c_str());
    fflush(stdout);
  };
  PortMapSession router(PortToOpen(options, launch.connection, command.hosts), ownAddresses);
  if (command.hosts) {
    tellTheStart();
    HostInfo info;
    info.game = launch.game;
    info.players = launch.players;
    info.link = LinkName(launch.connection);
    info.runner = RunOptions::Native;
    // The family that really runs: the others' engine should be of it too.
    info.engine = program.rfind("crispy-", 0) == 0 ? "crispy" : "";
    info.port = HostingPort(options);
    info.tcpip = launch.connection == LaunchRecord::TCP;
    info.joinServes = !info.tcpip;
    info.addresses = ownAddresses;
    AddPortMapping(info, router.Result(), router.Request());
    fputs(HostBlockText(info).c_str(), stdout);
  }
  fflush(stdout);

  // A joining side waits until the host's engine answers its own query.
  const std::vector<std::string> engineAndIwad = {executable, "-iwad", command.iwad};
  int waited = 0;
  if (command.searches) {
    waited = WaitForGame("a game on this network (UDP port " + std::to_string(command.peerPort) + ")",
                         options.waitSeconds,
                         [&] { return AskEngineLocalSearch(engineAndIwad, options.port); });
  } else if (!command.peer.empty()) {
    const std::string where = DottedQuad(peerAddress) + ":" + std::to_string(command.peerPort);
    waited = WaitForGame("the game at " + where, options.waitSeconds,
                         [&] { return AskEngineServer(engineAndIwad, where); });
  }
  if (waited != 0) return waited;
  if (!command.hosts) tellTheStart();

  command.argv[0] = executable;
  const ProgramEnd end = RunProgram(command.argv);
  router.Close();  // before kob may end by a signal passed on
  const std::string told = DescribeEnd(program, end);
  if (!told.empty()) fprintf(stderr, "kob: %s\n", told.c_str());
  EndByPassedOnSignal(end);
  return ExitStatusOf(end);
}
