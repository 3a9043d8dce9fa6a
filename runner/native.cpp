// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/native.h"

#include <dirent.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "files/dosname.h"
#include "files/dostext.h"
#include "files/listfile.h"
#include "runner/router.h"
#include "runner/network.h"

namespace {

constexpr int DefaultPort = 2342;  // the engines' own UDP port

struct Engine {
  const char* game;      // as the launch records it
  const char* program;   // of the chocolate-doom package
  const char* iwad;      // the game's IWAD, a DOS name
  const char* freedoom;  // Freedoom's stand-in, or null
};

const Engine Engines[] = {
    {"DOOM", "chocolate-doom", "DOOM.WAD", "freedoom1.wad"},
    {"DOOM2", "chocolate-doom", "DOOM2.WAD", "freedoom2.wad"},
    {"HERETIC", "chocolate-heretic", "HERETIC.WAD", nullptr},
    {"HEXEN", "chocolate-hexen", "HEXEN.WAD", nullptr},
};

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host name or IPv4 address the engine can take after -connect: nothing it
// could read as an option or as a port.
bool IsHostWord(const std::string& host) {
  if (host.empty() || host.size() > 253 || host[0] == '-') return false;
  for (unsigned char c : host)
    if (!isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// Words of the DOS drivers that the engine's networking replaces: the
// serial port, the modem's answer and dial, the number of players.
bool IsDriverWord(const std::string& word) {
  for (const char* driver : {"-COM1", "-COM2", "-COM3", "-COM4", "-answer", "-dial", "-nodes"})
    if (Same(word, driver)) return true;
  return false;
}

NativeCommand Failed(int status, const std::string& why) {
  NativeCommand command;
  command.status = status;
  command.error = why;
  return command;
}

enum class Role { Alone, Host, Join };

}  // namespace

std::string FindDosFile(const std::string& dosPath, std::string& why) {
  std::string rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (toupper(static_cast<unsigned char>(rest[0])) != 'C') {
      why = "is on drive " + rest.substr(0, 2) + "; only C:, the directory kob runs in, is there";
      return "";
    }
    rest.erase(0, 2);
  }
  // DOS starts at the root of C:, and ".." never leaves it.
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(rest);
  while (std::getline(in, part, '\\')) {
    std::istringstream sub(part);
    for (std::string piece; std::getline(sub, piece, '/');) {
      if (piece.empty() || piece == ".") continue;
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(piece);
    }
  }
  why = "is not in this directory (drive C:)";
  if (parts.empty()) return "";
  std::string path;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string found = DosNameIn(path.empty() ? "." : path, parts[i]);
    if (found.empty()) return "";
    path += (path.empty() ? "" : "/") + found;
    if (i + 1 < parts.size() && !IsDirectory(path)) return "";
  }
  if (!IsDosFile(path)) return "";
  why.clear();
  return path[0] == '-' ? "./" + path : path;
}

NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const std::string& freedoomDir) {
  const Engine* engine = nullptr;
  for (const Engine& e : Engines)
    if (launch.game == e.game) engine = &e;
  if (!engine) return Failed(1, "the launch names no game, so there is no engine to start");

  NativeCommand command;
  const std::string own = DosName(engine->iwad);
  if (IsDosFile(own)) {
    command.iwad = own;
  } else if (engine->freedoom && IsDosFile(freedoomDir + "/" + engine->freedoom)) {
    command.iwad = freedoomDir + "/" + engine->freedoom;
    command.freedoom = true;
  } else if (engine->freedoom) {
    return Failed(1, std::string("no ") + engine->iwad + " in this directory, and Freedoom's " +
                         engine->freedoom + " is not in " + freedoomDir + " (Debian package freedoom)");
  } else {
    return Failed(1, std::string("no ") + engine->iwad + " in this directory: " + engine->program +
                         " needs the IWAD of " + engine->game);
  }
  command.argv = {engine->program, "-iwad", command.iwad};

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
      if (file.empty()) return Failed(1, "the WAD file " + Printable(words[i]) + " " + why);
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
        return Failed(2, std::string("this modem game waits for the call, so this computer hosts: ") +
                             (options.join ? "--join" : "--peer") + " is for the side that calls");
      if (launch.modem == LaunchRecord::Call && role == Role::Host)
        return Failed(2, "this modem game calls the other computer: name it with --peer HOST[:PORT]"
                         " or find it with --join");
      break;
    case LaunchRecord::TCP: {
      if (!options.peerHost.empty() || options.join)
        return Failed(2, std::string("a TCP/IP game takes its host from the computers picked in KOB.LST,"
                                     " not from ") + (options.join ? "--join" : "--peer"));
      if (launch.hosts.empty()) return Failed(1, "the TCP/IP launch picked no computers");
      const LaunchRecord::Host& host = launch.hosts[options.tcpHost < launch.hosts.size() ? options.tcpHost : 0];
      role = host.own ? Role::Host : Role::Join;
      peer = host.address;
      peerPort = options.port;
      if (role == Role::Join && !IsHostWord(peer))
        return Failed(1, "the address \"" + Printable(peer) +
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

  command.summary = std::string("Starting ") + engine->program + " with ";
  if (command.freedoom)
    command.summary += std::string("Freedoom's ") + engine->freedoom + " (no " + engine->iwad + " here)";
  else
    command.summary += command.iwad;
  if (role == Role::Host) {
    command.hosts = true;
    const int players = launch.players;  // two over serial cable and modem
    command.hosts = true;
    command.argv.insert(command.argv.end(), {"-privateserver", "-nodes", std::to_string(players)});
    if (options.port) command.argv.insert(command.argv.end(), {"-port", std::to_string(options.port)});
    command.summary += ", hosting " + std::to_string(players) + " players on UDP port " +
                       std::to_string(options.port ? options.port : DefaultPort);
  } else if (role == Role::Join && peer.empty()) {
    // --join: the engine finds the game itself, on the port it is told.
    command.searches = true;
    command.peerPort = options.port ? options.port : DefaultPort;
    command.argv.push_back("-autojoin");
    if (options.port) command.argv.insert(command.argv.end(), {"-port", std::to_string(options.port)});
    command.summary += ", joining a game on this network (UDP port " + std::to_string(command.peerPort) + ")";
  } else if (role == Role::Join) {
    if (peer.find(':') != std::string::npos)
      return Failed(2, "the engines play over IPv4 only: " + peer + " is an IPv6 address");
    if (!IsHostWord(peer)) return Failed(2, "--peer " + Printable(peer) + " is no host name");
    command.peer = peer;
    command.peerPort = peerPort ? peerPort : DefaultPort;
    command.argv.insert(command.argv.end(),
                        {"-connect", peerPort ? peer + ":" + std::to_string(peerPort) : peer});
    command.summary +=
        ", joining the game on " + peer + " port " + std::to_string(peerPort ? peerPort : DefaultPort);
  }
  return command;
}

namespace {

// The engine's program: on PATH, else where Debian installs games (root's
// PATH has no /usr/games). "" when it is not installed.
std::string FindEngine(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/games";
  std::istringstream in(dirs);
  for (std::string dir; std::getline(in, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (IsDosFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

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

int RunNative(const LaunchRecord& recorded, const RunOptions& given) {
  // A TCP/IP game: every player's kob picks the same hosting computer, from
  // the picked computers' addresses, each resolved once; the engine gets the
  // addresses as they resolved.
  LaunchRecord launch = recorded;
  RunOptions options = given;
  if (launch.connection == LaunchRecord::TCP && options.peerHost.empty() && !options.join) {
    const TcpHosting hosting = ChooseTcpHost(launch.hosts, ResolveIPv4, LocalIPv4Addresses());
    if (!hosting.error.empty()) {
      fprintf(stderr, "kob: %s\n", hosting.error.c_str());
      return 1;
    }
    if (!hosting.warning.empty()) fprintf(stderr, "kob: warning: %s\n", hosting.warning.c_str());
    for (size_t i = 0; i < launch.hosts.size(); ++i) launch.hosts[i].address = DottedQuad(hosting.addresses[i]);
    options.tcpHost = hosting.host;
  }

  NativeCommand command = BuildNativeCommand(launch, options);
  if (!command.error.empty()) {
    fprintf(stderr, "kob: %s\n", command.error.c_str());
    return command.status;
  }
  const std::string program = command.argv[0];
  const std::string executable = FindEngine(program);
  if (executable.empty()) {
    fprintf(stderr, "kob: %s is not installed (Debian package chocolate-doom)\n", program.c_str());
    return 1;
  }
  std::string why;
  uint32_t peerAddress = 0;
  if (!command.peer.empty() && !ResolveIPv4(command.peer, peerAddress, why)) {
    fprintf(stderr, "kob: cannot find the computer %s: %s\n", command.peer.c_str(), why.c_str());
    return 1;
  }

  PortMapSession router(PortToOpen(options, launch.connection, command.hosts));
  printf("%s\n", command.summary.c_str());
  printf("%s gets: %s\n", program.c_str(), ArgumentLine(command.argv).c_str());
  if (command.hosts) {
    HostInfo info;
    info.game = launch.game;
    info.players = launch.players;
    info.link = LinkName(launch.connection);
    info.runner = RunOptions::Native;
    info.port = options.port ? options.port : DefaultPort;
    info.tcpip = launch.connection == LaunchRecord::TCP;
    info.joinServes = !info.tcpip;
    info.addresses = LocalIPv4Addresses();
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

  command.argv[0] = executable;
  const ProgramEnd end = RunProgram(command.argv);
  router.Close();  // before kob may end by a signal passed on
  const std::string told = DescribeEnd(program, end);
  if (!told.empty()) fprintf(stderr, "kob: %s\n", told.c_str());
  EndByPassedOnSignal(end);
  return ExitStatusOf(end);
}
