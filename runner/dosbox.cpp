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
#include "net/probes.h"
#include "process/process.h"
#include "runner/describe_host.h"
#include "runner/engines.h"
#include "runner/join_block.h"
#include "runner/session.h"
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

// The line for a computer without DOSBox.
std::string DosBoxNotInstalled(const std::string& config) {
  return "dosbox is not installed (Debian package dosbox); KOBLAN.BAT and " + config +
         " are left for dosbox -userconf -conf " + config;
}

// DOSBox's part of the session: KOBBOX.CONF for the launch, the link's two
// sides, DOSBox run with its output kept in KOBBOX.LOG.
class DosBoxRunner : public SessionRunner {
 public:
  // What this computer has for a game described: the IWAD in this directory.
  bool IwadFor(const std::string& game, std::string& path, std::string& text) const override {
    path = DosIwad(game);
    text = Printable(path);
    return !path.empty();
  }

  // F2 on TCP/IP with --peer or --join leaves the connection to the host,
  // which DOSBox's links cannot take: the host is asked for its game only
  // for the line that names the connection to choose on the panel (the take
  // refuses it), and nothing is written or started.
  Side SideOf(const SessionGame& game) const override {
    if (game.launch.connectionFromHost) return Side::Join;
    if (!NeedsLink(game.launch)) return Side::Alone;
    return game.options.peerHost.empty() && !game.options.join ? Side::Host : Side::Join;
  }
  bool Searches(const SessionGame& game) const override {
    return game.options.join && (NeedsLink(game.launch) || game.launch.connectionFromHost);
  }

  Outcome Settle(SessionGame& game) override {
    if (game.launch.connectionFromHost) return {};
    return StopFor(DosBoxRefusal(game.launch, game.options));
  }

  Outcome Check(const SessionGame& game) override {
    if (game.launch.connectionFromHost) {
      std::string why;
      if (game.options.peerHost.empty() || ResolveIPv4(game.options.peerHost, peerAddress_, why)) return {};
      return {1, "cannot find the computer " + Printable(game.options.peerHost) + ": " + why};
    }
    return StopFor(DosBoxMissing(game.launch, game.options, warning_, &peerAddress_));
  }

  // KOBBOX.CONF written, DOSBox found before the router is asked or the
  // others are told how to join.
  Outcome Ready(const SessionGame& game) override {
    if (game.launch.connectionFromHost) return {};
    Outcome outcome;
    outcome.Warning(warning_);
    std::error_code ignored;
    directory_ = std::filesystem::current_path(ignored).string();
    // Like the launch files, an existing KOBBOX.CONF in any case is the one rewritten.
    config_ = DosName(ConfigName);
    configText_ = DosBoxConfig(game.launch, game.options, directory_);
    if (!WriteDosText(config_.c_str(), configText_)) return WriteFailed(outcome);
    NativeEnvironment environment = ProcessEnvironment();
    environment.gamesDir.clear();  // on PATH, as a shell finds it
    dosbox_ = FindEngine("dosbox", environment);
    if (dosbox_.empty()) outcome.status = 1;
    return outcome.Line(dosbox_.empty() ? DosBoxNotInstalled(config_) : "");
  }

  std::unique_ptr<Served> Describe(const SessionGame& game, HostInfo& info) override {
    std::vector<std::string> files;
    DosWadFiles(game.launch, files);  // all there: DosBoxMissing found them
    return std::make_unique<HostedDescription>(game.launch, game.options, GameDescription::NoFamily,
                                               HostedFiles{DosIwad(game.launch.game), false, files},
                                               HostSeatRules(game.options, false), info);
  }

  HostGame Host(const SessionGame& game) const override { return {peerAddress_, PeerPort(game.options)}; }

  // A joining DOSBox tries its link only once, so the host's DOSBox is
  // asked first, over one socket for the whole wait.
  Answer AskProgram(const SessionGame& game) override {
    const HostGame host = Host(game);
    const bool either = game.launch.connectionFromHost;  // the host's link not known yet
    if (game.launch.connection != LaunchRecord::IPX && !either) return AskNullModemServer(host.address, host.port);
    if (!probe_) probe_ = std::make_unique<IpxTunnelProbe>(host.address, host.port);
    const Answer tunnel = probe_->Ask();
    return either && tunnel == Answer::No ? AskNullModemServer(host.address, host.port) : tunnel;
  }

  // The game taken may need another link (another COM port).
  Outcome Took(const SessionGame& game) override {
    const std::string taken = DosBoxConfig(game.launch, game.options, directory_);
    if (taken == configText_ || WriteDosText(config_.c_str(), taken)) return {};
    return WriteFailed({});
  }

  // DOSBox's output still reaches the terminal, and stays in KOBBOX.LOG,
  // since the game's screen soon covers it. A failed link shows only there.
  // On a pseudo-terminal DOSBox writes each line as it goes: into a pipe its
  // C library would hold them all back until it closes.
  ProgramEnd Start(const SessionGame& game) override {
    logName_ = DosName(LogName);
    log_ = OpenDosFileForWriting(LogName);
    if (log_ < 0)
      Say(Outcome().Warning(logName_ + " cannot be written (" + strerror(errno) + "); DOSBox's output is not kept"));
    Say(Outcome().Show("Starting DOSBox on it, with this directory as drive C: (" + config_ + ")."));
    ProgramOutput output;
    output.copyTo = log_;
    output.pseudoTerminal = true;
    output.line = [this](const std::string& line) {
      if (failedLink_.empty() && IsFailedLink(line)) failedLink_ = line;
    };
    return RunProgram({dosbox_, "-userconf", "-conf", config_}, &output, game.watch);
  }

  Outcome Ended(const ProgramEnd& end) override {
    int logError = end.copyError;
    if (log_ >= 0 && close(log_) != 0 && logError == 0) logError = errno;
    if (!end.started && end.error == ENOENT) return {1, DosBoxNotInstalled(config_)};
    // DOSBox ends with 0 whatever became of the game, so its status tells
    // only of DOSBox itself.
    Outcome outcome(ExitStatusOf(end), DescribeEnd("DOSBox", end));
    // A log that could not be kept whole says nothing of DOSBox: the status stays its own.
    if (logError != 0)
      outcome.Line(logName_ + " was not written whole (" + strerror(logError) +
                   "): DOSBox's output in it is cut short");
    if (!failedLink_.empty()) {
      outcome.Line("DOSBox found no other side: \"" + Printable(TrimmedLine(failedLink_)) + "\" (see " + logName_ +
                   ")");
      if (outcome.status == 0) outcome.status = 1;
    }
    return outcome;
  }

 private:
  Outcome WriteFailed(Outcome outcome) const {
    outcome.status = 1;
    return outcome.Line("could not write " + config_ + ": " + strerror(errno));
  }

  std::string warning_;  // Check's: a lack that need not stop the launch
  uint32_t peerAddress_ = 0;
  std::string directory_;   // drive C:
  std::string config_;      // KOBBOX.CONF's name as found
  std::string configText_;  // as written
  std::string dosbox_;      // the program
  std::unique_ptr<IpxTunnelProbe> probe_;
  std::string logName_;
  int log_ = -1;
  std::string failedLink_;
};

}  // namespace

int RunDosBox(const LaunchRecord& launch, const RunOptions& options) {
  DosBoxRunner runner;
  return RunSession(runner, launch, options);
}
