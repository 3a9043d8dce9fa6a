// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/native.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "files/dosname.h"
#include "files/printable.h"
#include "files/listfile.h"
#include "runner/router.h"
#include "runner/network.h"
#include "runner/peer.h"

namespace {


struct Engine {
  const char* game;         // as the launch records it
  const char* programs[2];  // of each family, in the order of RunOptions::Engine
  const char* iwads[3];     // the game's IWADs, the one to take first first; null-ended
  const char* freedoom;     // Freedoom's stand-in, or null
};

const Engine Engines[] = {
    {"DOOM", {"chocolate-doom", "crispy-doom"}, {"DOOM.WAD", "DOOM1.WAD", nullptr}, "freedoom1.wad"},
    {"DOOM2", {"chocolate-doom", "crispy-doom"}, {"DOOM2.WAD", nullptr, nullptr}, "freedoom2.wad"},
    {"HERETIC", {"chocolate-heretic", "crispy-heretic"}, {"HERETIC.WAD", "HERETIC1.WAD", nullptr}, nullptr},
    {"HEXEN", {"chocolate-hexen", "crispy-hexen"}, {"HEXEN.WAD", nullptr, nullptr}, nullptr},
};

// The Debian package of each family.
const char* const Packages[2] = {"chocolate-doom", "crispy-doom"};

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Words of the DOS drivers that the engine's networking replaces: the
// serial port, the modem's answer and dial, the number of players.
bool IsDriverWord(const std::string& word) {
  for (const char* driver : {"-COM1", "-COM2", "-COM3", "-COM4", "-answer", "-dial", "-nodes"})
    if (Same(word, driver)) return true;
  return false;
}

enum class Role { Alone, Host, Join };

std::vector<std::string> Split(const std::string& list, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path from the root: the engine gets no path it could read as an
// option, and the summary says where the file is.
std::string FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return "./" + path;
  std::string full = cwd;
  free(cwd);
  std::string rest = path;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  if (rest.empty() || rest == ".") return full;
  return (full == "/" ? "" : full) + "/" + rest;
}

// True when the file begins with the four bytes "IWAD". Opened without
// blocking, and only a regular file is read.
bool HasIwadMagic(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  char magic[4];
  size_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < sizeof magic) {
      const ssize_t n = read(fd, magic + got, sizeof magic - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return got == sizeof magic && memcmp(magic, "IWAD", sizeof magic) == 0;
}

std::string NoIwadNote(const std::string& path) {
  return Printable(FullPath(path)) + " is no IWAD (it does not begin with \"IWAD\"): skipped";
}

// The program of the other family for the same game.
std::string OtherFamilyProgram(const std::string& program) {
  for (const Engine& engine : Engines)
    for (int family = 0; family < 2; ++family)
      if (program == engine.programs[family]) return engine.programs[1 - family];
  return program;
}

// The places the engines look for an IWAD, in their order: directories,
// and (entries of DOOMWADPATH) files.
std::vector<std::string> IwadPlaces(const NativeEnvironment& env) {
  std::vector<std::string> places = {"."};
  if (!env.doomWadDir.empty()) places.push_back(env.doomWadDir);
  for (const std::string& entry : Split(env.doomWadPath, ':')) places.push_back(entry);
  std::string dataHome = env.xdgDataHome;
  if (dataHome.empty() && !env.home.empty()) dataHome = WithoutTrailingSlashes(env.home) + "/.local/share";
  if (!dataHome.empty()) places.push_back(WithoutTrailingSlashes(dataHome) + "/games/doom");
  const std::string dataDirs = env.xdgDataDirs.empty() ? "/usr/local/share:/usr/share" : env.xdgDataDirs;
  for (const std::string& dir : Split(dataDirs, ':')) {
    places.push_back(WithoutTrailingSlashes(dir) + "/doom");
    places.push_back(WithoutTrailingSlashes(dir) + "/games/doom");
  }
  return places;
}

struct IwadFound {
  std::string path;   // full path; "" when there is none
  std::string where;  // the directory, as the summary names it
};

std::string Dirname(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Basename(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The engines' own IWAD search: each place in turn, the names of the game
// in their order in each, in any case. A file of one of those names that is
// no IWAD is skipped, with a note that says so.
IwadFound FindIwad(const Engine& engine, const NativeEnvironment& env, std::vector<std::string>& notes) {
  auto isIwad = [&notes](const std::string& path) {
    if (HasIwadMagic(path)) return true;
    notes.push_back(NoIwadNote(path));
    return false;
  };
  for (const std::string& place : IwadPlaces(env)) {
    if (place != "." && IsDosFile(place)) {
      // A file in DOOMWADPATH counts when its name is one of the game's.
      for (const char* const* name = engine.iwads; *name; ++name) {
        if (!Same(Basename(place), *name)) continue;
        if (isIwad(place)) return {FullPath(place), Printable(FullPath(Dirname(place)))};
        break;
      }
      continue;
    }
    if (!IsDirectory(place)) continue;
    for (const char* const* name = engine.iwads; *name; ++name) {
      const std::string entry = DosNameIn(place, *name);
      if (entry.empty()) continue;
      const std::string path = place == "." ? entry : place + "/" + entry;
      if (!IsDosFile(path) || !isIwad(path)) continue;
      return {FullPath(path), place == "." ? "this directory" : Printable(FullPath(place))};
    }
  }
  return {};
}

}  // namespace

NativeEnvironment ProcessEnvironment() {
  auto get = [](const char* name) {
    const char* value = getenv(name);
    return std::string(value ? value : "");
  };
  NativeEnvironment env;
  env.path = get("PATH");
  env.home = get("HOME");
  env.doomWadDir = get("DOOMWADDIR");
  env.doomWadPath = get("DOOMWADPATH");
  env.xdgDataHome = get("XDG_DATA_HOME");
  env.xdgDataDirs = get("XDG_DATA_DIRS");
  return env;
}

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
  // "./" before every name: no program takes the path for an option ("-x")
  // or a response file ("@x").
  std::string path = ".";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string found = DosNameIn(path, parts[i]);
    if (found.empty()) return "";
    path += "/" + found;
    if (i + 1 < parts.size() && !IsDirectory(path)) return "";
  }
  if (!IsDosFile(path)) return "";
  why.clear();
  return path;
}

NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const NativeEnvironment& environment) {
  NativeCommand command;
  auto failed = [&command](int status, const std::string& why) {
    command.status = status;
    command.error = why;
    command.argv.clear();
    return command;
  };
  const Engine* engine = nullptr;
  for (const Engine& e : Engines)
    if (launch.game == e.game) engine = &e;
  if (!engine) return failed(1, "the launch names no game, so there is no engine to start");
  const char* program = engine->programs[options.engine == RunOptions::Crispy ? 1 : 0];

  const IwadFound found = FindIwad(*engine, environment, command.notes);
  std::string iwadText;  // for the summary
  const std::string freedoom =
      engine->freedoom ? WithoutTrailingSlashes(environment.freedoomDir) + "/" + engine->freedoom : "";
  const std::string notFound =
      std::string("no IWAD ") + engine->iwads[0] + " in this directory or where the engines look for it";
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
                         Printable(environment.freedoomDir) + " (Debian package freedoom)");
  } else {
    return failed(1, notFound + ": " + program + " needs the IWAD of " + engine->game);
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

// Root's PATH has no /usr/games, where Debian installs the engines.
std::vector<std::string> GameIwads(const std::string& game) {
  std::vector<std::string> iwads;
  for (const Engine& engine : Engines)
    if (game == engine.game)
      for (const char* iwad : engine.iwads)
        if (iwad) iwads.push_back(iwad);
  return iwads;
}

std::string FindEngine(const std::string& program, const NativeEnvironment& environment) {
  std::vector<std::string> dirs = Split(environment.path, ':');
  if (!environment.gamesDir.empty()) dirs.push_back(environment.gamesDir);
  for (const std::string& dir : dirs) {
    const std::string candidate = dir + "/" + program;
    if (IsDosFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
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
  const int family = options.engine == RunOptions::Crispy ? 1 : 0;
  if (executable.empty() && !options.engineChosen) {
    // The other family takes the same command line; the start line says
    // which one runs.
    const std::string other = OtherFamilyProgram(program);
    const std::string found = FindEngine(other, environment);
    if (found.empty()) {
      fprintf(stderr, "kob: neither %s nor %s is installed (Debian package %s or %s)\n", program.c_str(),
              other.c_str(), Packages[family], Packages[1 - family]);
      return 1;
    }
    command.summary.replace(0, ("Starting " + program).size(),
                            "Starting " + other + " (" + program + " is not installed)");
    program = other;
    executable = found;
  }
  if (executable.empty()) {
    fprintf(stderr, "kob: %s is not installed (Debian package %s)\n", program.c_str(), Packages[family]);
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
