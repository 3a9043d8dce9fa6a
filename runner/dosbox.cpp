// SPDX-License-Identifier: GPL-2.0-or-later
// The DOSBox runner: KOBBOX.CONF written, the link's two sides, DOSBox run.
#include "runner/dosbox.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "files/dosfile.h"
#include "files/dosname.h"
#include "files/printable.h"
#include "files/listfile.h"
#include "launch/writer.h"
#include "net/address.h"
#include "net/router.h"
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/engines.h"
#include "runner/join_block.h"
#include "runner/join_game.h"
#include "runner/join_search.h"
#include "runner/portmap.h"
#include "runner/wait_for_host.h"

namespace {

// DOSBox 0.74 keeps "local directory PATH/" of a mounted drive in 256 bytes
// and aborts on a longer path; keep well below that.
constexpr size_t LongestMountPath = 200;

const char* const ConfigName = "KOBBOX.CONF";
const char* const LogName = "KOBBOX.LOG";

// The lines by which DOSBox 0.74 says on its standard output that the IPX
// tunnel or the null modem found no other side.
bool IsFailedLink(const std::string& line) {
  if (line.find("Timeout connecting to server at ") != std::string::npos) return true;
  if (line.find("IPX: Unable resolve connection to server") != std::string::npos) return true;
  for (const char* port : {"Serial1", "Serial2", "Serial3", "Serial4"})
    if (line.find(std::string(port) + ": Connection failed.") != std::string::npos) return true;
  return false;
}

std::string TrimmedLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  const size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// The joining side reaches the port given with --peer, or else --port, the
// same number both sides can type.
int PeerPort(const RunOptions& options) { return options.peerPort ? options.peerPort : HostingPort(options); }

bool NeedsLink(const LaunchRecord& launch) {
  return launch.connection == LaunchRecord::IPX || launch.connection == LaunchRecord::Serial;
}

// The file DOS runs for a command name: NAME.COM, NAME.EXE, then NAME.BAT
// in the directory, in any case; "" when there is none.
std::string DosProgram(const std::string& name) {
  for (const char* extension : {".COM", ".EXE", ".BAT"}) {
    const std::string found = DosNameIn(".", name + extension);
    if (!found.empty() && IsDosFile(found)) return found;
  }
  return "";
}

bool HasDosFile(const std::string& name) {
  const std::string found = DosNameIn(".", name);
  return !found.empty() && IsDosFile(found);
}

}  // namespace

std::string DosIwad(const std::string& game) {
  for (const std::string& iwad : GameIwads(game)) {
    const std::string found = DosNameIn(".", iwad);
    if (!found.empty() && IsDosFile(found)) return found;
  }
  return "";
}

std::string DosWadFiles(const LaunchRecord& launch, std::vector<std::string>& files) {
  // Every file of a -file line, as DOS reads the line: word by word.
  for (const ParameterLine& line : ParameterLines(launch)) {
    if (line.words.empty() || strcasecmp(line.words[0].c_str(), "-file") != 0) continue;
    for (size_t i = 1; i < line.words.size(); ++i) {
      for (const std::string& name : SplitWords(line.words[i])) {
        std::string why;
        const std::string found = FindDosFile(name, why);
        if (found.empty()) return "the WAD file " + Printable(name) + " " + why;
        files.push_back(found);
      }
    }
  }
  return "";
}

std::string DosBoxMissing(const LaunchRecord& launch, const RunOptions& options, std::string& warning,
                          uint32_t* peerAddress) {
  warning.clear();
  const std::string batchProgram = BatchProgram(launch);
  const std::string program = Printable(batchProgram);
  const std::string withoutDos = "; without the DOS game, kob --native plays it in a native engine";
  if (DosProgram(batchProgram).empty())
    return "KOBLAN.BAT starts " + program + ", but there is no " + program + ".COM, " + program + ".EXE or " + program +
           ".BAT in this directory" + withoutDos;

  // The shareware IWADs are enough for DOOM and HERETIC.
  if (!GameIwads(launch.game).empty() && DosIwad(launch.game).empty()) {
    const Engine& engine = *EngineOf(launch.game);  // a game with IWADs is in the engines' table
    return "no IWAD " + IwadNames(engine) + " in this directory: " + launch.game + " needs its IWAD" + withoutDos +
           "\n" + IwadSources(engine);
  }
  std::vector<std::string> files;
  if (const std::string missing = DosWadFiles(launch, files); !missing.empty()) return missing;
  // DOSBox 0.74 links its IPX tunnel and null modem over IPv4 only.
  std::string why;
  uint32_t address = 0;
  if (NeedsLink(launch) && !options.peerHost.empty() && !ResolveIPv4(options.peerHost, address, why))
    return "cannot find the computer " + Printable(options.peerHost) + ": " + why;
  if (peerAddress) *peerAddress = address;

  // A network driver starts the game's own program, which the launch does
  // not name: DOS says so only on DOSBox's screen, so say it here too.
  const std::string gameProgram = launch.game + ".EXE";
  if (!launch.game.empty() && batchProgram != launch.game && !HasDosFile(gameProgram))
    warning = "no " + gameProgram + " in this directory for " + program + " to start; starting DOSBox all the same";
  return "";
}

std::string DosBoxRefusal(const LaunchRecord& launch, const RunOptions& options) {
  if (launch.connection == LaunchRecord::Modem)
    return "DOSBox 0.74 cannot carry a modem game (its modem dials host names, KOB.TMP holds only the "
           "digits of the number): the launch files are written; play it with kob --native, over the "
           "serial cable or IPX with --dosbox, or run KOBLAN.BAT on a DOS machine";
  if (launch.connection == LaunchRecord::TCP)
    return "DOSBox 0.74 has no network card for the packet driver of tcpsetup: the launch files are "
           "written; play it with kob --native, over IPX or the serial cable with --dosbox, or run "
           "KOBLAN.BAT on DOS machines";
  if (BatchProgram(launch).empty())
    return "KOBLAN.BAT starts nothing (no game was chosen): there is nothing for DOSBox to run";
  if (NeedsLink(launch) && options.peerHost.find(':') != std::string::npos)
    return "DOSBox 0.74 reaches its peer over IPv4 only: give --peer a host name or an IPv4 address";
  return "";
}

std::string DosBoxMountPath(const std::string& directory) {
  // MOUNT takes a quoted argument up to the next '"', with no escape for a
  // quote inside, and the autoexec is a batch file: "%%" stands for '%' and
  // control characters are dropped. A path that cannot be written that way
  // is mounted as ".", the directory DOSBox is started in.
  bool plain = !directory.empty() && directory.size() <= LongestMountPath;
  for (unsigned char c : directory)
    if (c == '"' || c < 32 || c == 127) plain = false;
  if (!plain) return ".";
  std::string quoted = "\"";
  for (char c : directory) {
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DosBoxConfig(const LaunchRecord& launch, const RunOptions& options, const std::string& directory) {
  const bool joining = !options.peerHost.empty();
  std::string config =
      "# KOBBOX.CONF: DOSBox's part of the launch in KOBLAN.BAT, written by kob --dosbox.\n"
      "# Run it by hand in this directory: dosbox -userconf -conf KOBBOX.CONF\n";
  std::string link;
  if (launch.connection == LaunchRecord::IPX) {
    config += "\n[ipx]\nipx=true\n";
    link = joining ? "ipxnet connect " + options.peerHost + " " + std::to_string(PeerPort(options)) + "\n"
                   : "ipxnet startserver " + std::to_string(HostingPort(options)) + "\n";
  } else if (launch.connection == LaunchRecord::Serial) {
    // SERSETUP without a COM line uses COM1.
    const int com = launch.com >= 1 && launch.com <= 4 ? launch.com : 1;
    config += "\n[serial]\nserial" + std::to_string(com) + "=nullmodem";
    config += joining ? " server:" + options.peerHost + " port:" + std::to_string(PeerPort(options)) + "\n"
                      : " port:" + std::to_string(HostingPort(options)) + "\n";
  }
  // The user's own autoexec runs first; a C: it mounted gives way to ours.
  config +=
      "\n[autoexec]\n"
      "mount -u c >nul\n"
      "mount c " +
      DosBoxMountPath(directory) +
      "\n"
      "c:\n" +
      link +
      "call KOBLAN.BAT\n"
      "exit\n";
  return config;
}

namespace {

// The hosting side's description of its game, served for as long as
// described lives; info tells the join block of it.
void DescribeDosBoxGame(const LaunchRecord& launch, const RunOptions& options, HostInfo& info,
                        std::unique_ptr<HostedDescription>& described) {
  std::vector<std::string> files;
  DosWadFiles(launch, files);  // all there: DosBoxMissing found them
  described = std::make_unique<HostedDescription>(launch, options, GameDescription::NoFamily,
                                                  HostedFiles{DosIwad(launch.game), false, files}, info);
}

// What this computer has for a game described, as DOSBox finds it: the
// IWAD in this directory.
JoinSteps DosBoxFacts() {
  JoinSteps steps;
  steps.iwadFor = [](const std::string& game, std::string& path, std::string& text) {
    path = DosIwad(game);
    text = Printable(path);
    return !path.empty();
  };
  return steps;
}

// A joining side asks the host's kob for its game and takes it, then waits
// until the host's DOSBox answers, as a joining DOSBox tries its link only
// once. Returns kob's exit status when the game cannot start, else 0.
int JoinDosBoxLink(LaunchRecord& launch, RunOptions& options, uint32_t server, SeatClaim& seat) {
  const bool ipx = launch.connection == LaunchRecord::IPX;
  const int port = PeerPort(options);
  IpxTunnelProbe probe(server, port);  // one socket for the whole wait
  JoinSteps steps = DosBoxFacts();
  steps.what = "the game at " + DottedQuad(server) + ":" + std::to_string(port);
  steps.host = server;
  steps.port = port;
  steps.waitSeconds = options.waitSeconds;
  steps.askProgram = [&] { return ipx ? probe.Ask() : AskNullModemServer(server, port); };
  steps.prepare = [](const LaunchRecord& taken, const RunOptions& takenOptions) {
    std::string warning;
    const std::string missing = DosBoxMissing(taken, takenOptions, warning);
    if (!missing.empty()) fprintf(stderr, "kob: %s\n", missing.c_str());
    return missing.empty() ? 0 : 1;
  };
  return JoinHostGame(steps, launch, options, seat);
}

// F2 on TCP/IP with --peer or --join: DOSBox's links cannot take another
// connection than the panel's, so the host is asked for its game only for
// the line that names the connection to choose on the panel. Returns kob's
// exit status; nothing is written or started.
int NameTheHostsConnection(LaunchRecord& launch, RunOptions& options) {
  if (options.join)
    if (const int status = FindGameToJoin(options)) return status;
  uint32_t server = 0;
  std::string why;
  if (!ResolveIPv4(options.peerHost, server, why)) {
    fprintf(stderr, "kob: cannot find the computer %s: %s\n", Printable(options.peerHost).c_str(), why.c_str());
    return 1;
  }
  const int port = PeerPort(options);
  IpxTunnelProbe probe(server, port);
  JoinSteps steps = DosBoxFacts();
  steps.what = "the game at " + DottedQuad(server) + ":" + std::to_string(port);
  steps.host = server;
  steps.port = port;
  steps.waitSeconds = options.waitSeconds;
  steps.askProgram = [&] {
    const Answer tunnel = probe.Ask();
    return tunnel == Answer::No ? AskNullModemServer(server, port) : tunnel;
  };
  steps.prepare = [](const LaunchRecord&, const RunOptions&) { return 1; };  // never reached: the take refuses
  SeatClaim seat;
  const int status = JoinHostGame(steps, launch, options, seat);
  return status ? status : 1;
}

int DosBoxNotInstalled(const std::string& config) {
  fprintf(stderr,
          "kob: dosbox is not installed (Debian package dosbox); KOBLAN.BAT and %s are left for "
          "dosbox -userconf -conf %s\n",
          config.c_str(), config.c_str());
  return 1;
}

}  // namespace

int RunDosBox(const LaunchRecord& recorded, const RunOptions& given) {
  LaunchRecord launch = recorded;
  RunOptions options = given;
  if (launch.connectionFromHost) return NameTheHostsConnection(launch, options);
  const std::string refusal = DosBoxRefusal(launch, options);
  if (!refusal.empty()) {
    fprintf(stderr, "kob: %s\n", refusal.c_str());
    return 1;
  }
  std::string warning;
  uint32_t peerAddress = 0;
  std::string missing = DosBoxMissing(launch, options, warning, &peerAddress);
  // --join: once the game is found, as with --peer and its host's address.
  if (missing.empty() && options.join && NeedsLink(launch)) {
    if (const int status = FindGameToJoin(options)) return status;
    missing = DosBoxMissing(launch, options, warning, &peerAddress);
  }
  if (!missing.empty()) {
    fprintf(stderr, "kob: %s\n", missing.c_str());
    return 1;
  }
  if (!warning.empty()) fprintf(stderr, "kob: warning: %s\n", warning.c_str());
  std::error_code ignored;
  const std::string directory = std::filesystem::current_path(ignored).string();
  // Like the launch files, an existing KOBBOX.CONF in any case is the one rewritten.
  const std::string config = DosName(ConfigName);
  const std::string configText = DosBoxConfig(launch, options, directory);
  if (!WriteDosText(config.c_str(), configText)) {
    fprintf(stderr, "kob: could not write %s: %s\n", config.c_str(), strerror(errno));
    return 1;
  }

  // Found before the router is asked or the others are told how to join.
  NativeEnvironment environment = ProcessEnvironment();
  environment.gamesDir.clear();  // on PATH, as a shell finds it
  const std::string dosbox = FindEngine("dosbox", environment);
  if (dosbox.empty()) return DosBoxNotInstalled(config);

  const bool hosts = NeedsLink(launch) && options.peerHost.empty();
  if (hosts && !DescriptionPortRefusal(options).empty()) {
    fprintf(stderr, "kob: %s\n", DescriptionPortRefusal(options).c_str());
    return 2;
  }
  const std::vector<std::string> ownAddresses = LocalIPv4Addresses();
  std::unique_ptr<HostedDescription> described;  // for as long as DOSBox runs
  std::unique_ptr<HostOnNetwork> onNetwork;      // the same
  SeatClaim seat;                                // the same
  HostInfo info;
  if (hosts) {
    info = MakeHostInfo(launch, options, ownAddresses, "");
    DescribeDosBoxGame(launch, options, info, described);
    onNetwork = std::make_unique<HostOnNetwork>(launch, options, DosBoxFacts(), ownAddresses, info);
  }
  PortMapSession router(PortsToOpen(options, launch.connection, options.peerHost.empty(), info.describePort != 0),
                        ownAddresses);
  if (hosts) {
    // The hosting side says how to join.
    AddPortMappings(info, router.Results(), router.Requests());
    fputs(HostBlockText(info).c_str(), stdout);
    if (const std::string other = onNetwork->OtherHostLine(); !other.empty()) printf("%s\n", other.c_str());
    fflush(stdout);
  }
  if (NeedsLink(launch) && !hosts) {
    if (const int waited = JoinDosBoxLink(launch, options, peerAddress, seat)) return waited;
    // The game taken may need another link (another COM port).
    const std::string taken = DosBoxConfig(launch, options, directory);
    if (taken != configText && !WriteDosText(config.c_str(), taken)) {
      fprintf(stderr, "kob: could not write %s: %s\n", config.c_str(), strerror(errno));
      return 1;
    }
  }

  // DOSBox's output still reaches the terminal, and stays in KOBBOX.LOG,
  // since the game's screen soon covers it. A failed link shows only there.
  // On a pseudo-terminal DOSBox writes each line as it goes: into a pipe its
  // C library would hold them all back until it closes.
  const std::string logName = DosName(LogName);
  const int log = OpenDosFileForWriting(LogName);
  if (log < 0)
    fprintf(stderr, "kob: warning: %s cannot be written (%s); DOSBox's output is not kept\n", logName.c_str(),
            strerror(errno));
  printf("Starting DOSBox on it, with this directory as drive C: (%s).\n", config.c_str());
  fflush(stdout);  // before DOSBox's own output
  std::string failedLink;
  ProgramOutput output;
  output.copyTo = log;
  output.pseudoTerminal = true;
  output.line = [&failedLink](const std::string& line) {
    if (failedLink.empty() && IsFailedLink(line)) failedLink = line;
  };
  const ProgramEnd end = RunProgram({dosbox, "-userconf", "-conf", config}, &output);
  router.Close();  // before kob may end by a signal passed on
  seat.Release();
  onNetwork.reset();
  described.reset();
  int logError = end.copyError;
  if (log >= 0 && close(log) != 0 && logError == 0) logError = errno;
  if (!end.started && end.error == ENOENT) return DosBoxNotInstalled(config);
  // DOSBox ends with 0 whatever became of the game, so its status tells
  // only of DOSBox itself.
  const std::string told = DescribeEnd("DOSBox", end);
  if (!told.empty()) fprintf(stderr, "kob: %s\n", told.c_str());
  // A log that could not be kept whole says nothing of DOSBox: the status stays its own.
  if (logError != 0)
    fprintf(stderr, "kob: %s was not written whole (%s): DOSBox's output in it is cut short\n", logName.c_str(),
            strerror(logError));
  int status = ExitStatusOf(end);
  if (!failedLink.empty()) {
    fprintf(stderr, "kob: DOSBox found no other side: \"%s\" (see %s)\n", Printable(TrimmedLine(failedLink)).c_str(),
            logName.c_str());
    if (status == 0) status = 1;
  }
  EndByPassedOnSignal(end);
  return status;
}
