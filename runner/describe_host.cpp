// SPDX-License-Identifier: GPL-2.0-or-later
// The hosted game's description, its server and the players' line.
#include "runner/describe_host.h"

#include "files/digest.h"
#include "files/dosname.h"
#include "files/printable.h"
#include "net/peer.h"
#include "runner/engines.h"
#include "runner/connection.h"
#include "runner/share_wads.h"

namespace {

// Changes a to z only, whatever the locale; other bytes stay as they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A file of the game by its content, under its DOS name; false with why.
bool DescribeFile(const std::string& path, const std::string& name, DescribedFile& file, std::string& why) {
  FileDigest digest;
  // The name is checked first, so a file that cannot be described is not read through for its
  // digest.
  if (!IsDosShortName(name)) {
    why = "the WAD file " + Printable(Basename(path)) + " has no DOS 8.3 name";
    return false;
  }
  if (!DigestFile(path, digest, why)) {
    // The reason DigestFile left in why is wrapped into the new text before why is overwritten.
    why = Printable(path) + " cannot be read (" + why + ")";
    return false;
  }
  file = {Upper(name), digest.size, digest.sha1};
  return true;
}

// The IWAD goes by its own name when that is a DOS name, else (Freedoom's)
// by the game's, which the engine plays it as.
std::string IwadName(const std::string& path, const std::string& game) {
  const std::string name = Basename(path);
  const std::vector<std::string> iwads = GameIwads(game);
  // The condition is the whole "or": the file's own name stays when it is a DOS name or when the
  // game has no IWADs listed. For example, freedoom2.wad has nine characters before the dot, so it
  // goes by the first of GameIwads. With an empty list the long name goes on to DescribeFile,
  // which refuses it.
  return IsDosShortName(name) || iwads.empty() ? name : iwads[0];
}

}  // namespace

bool DescribeHostedGame(const LaunchRecord& launch, const RunOptions& options, GameDescription::Family family,
                        const HostedFiles& files, GameDescription& d, std::string& why) {
  // Starts from a fresh description, so nothing of an earlier one stays. After a false return d is
  // only partly filled and must not be served.
  d = GameDescription();
  d.runner = options.runner == RunOptions::DosBox ? GameDescription::DosBox : GameDescription::Native;
  d.family = family;
  d.game = launch.game;
  d.connection = DescribedConnection(launch.connection);
  d.players = launch.players;
  // The episode counts only for DOOM and HERETIC; for other games it is 0, whatever the launch
  // holds.
  d.episode = launch.game == "DOOM" || launch.game == "HERETIC" ? launch.episode : 0;
  d.map = launch.map;
  d.skill = launch.skill;
  d.turbo = launch.turbo;
  d.timer = launch.timer;
  d.respawn = launch.respawn;
  d.noMonsters = launch.noMonsters;
  d.deathmatch = launch.deathmatch;
  d.altDeathmatch = launch.altDeathmatch;
  d.freedoom = files.freedoom;
  d.port = HostingPort(options);
  d.hostName = ComputerName();
  d.relay = options.serve;
  // A host that plays takes one seat itself; with serve no seat is taken at the start.
  d.taken = options.serve ? 0 : 1;
  if (!DescribeFile(files.iwad, IwadName(files.iwad, launch.game), d.iwad, why)) return false;
  // Keeps the order in which the game loads the WADs, and stops at the first that cannot be
  // described. Unlike the IWAD, a WAD has no other name to go by.
  for (const std::string& path : files.wads) {
    DescribedFile wad;
    if (!DescribeFile(path, Basename(path), wad, why)) return false;
    d.wads.push_back(wad);
  }
  return CheckDescription(d, why);
}

std::string PlayersLine(int taken, int of, const std::vector<HeldSeat>& seats) {
  std::string line = "Players: " + std::to_string(taken) + " of " + std::to_string(of);
  // A colon comes before the first name and a comma before later ones; with no seats the line ends
  // after the count.
  for (size_t i = 0; i < seats.size(); ++i)
    line += (i == 0 ? ": " : ", ") + Printable(seats[i].name) + " " + Printable(seats[i].address);
  return line;
}

SeatRules HostSeatRules(const RunOptions& options, bool counted) {
  if (!counted) return {};
  // Seconds to milliseconds: a wait of 60 gives (60 + 15) * 1000 = 75000. The 1 is the bound on
  // unconfirmed seats for an address.
  return {(options.waitSeconds + GameStartSeconds) * 1000, 1};
}

std::string GoneWords(GoneSeat::Why why) {
  switch (why) {
    case GoneSeat::Left:
      break;
    case GoneSeat::LineGone:
      return "left (its line went silent)";
    case GoneSeat::GivenBack:
      return "left (its seat was given back: its game did not join in time)";
    case GoneSeat::Restarted:
      return "left (the relay's server started afresh)";
  }
  return "left";
}

std::vector<std::string> HostSeatLines(const SeatChange& change) {
  std::vector<std::string> lines;
  for (const GoneSeat& gone : change.went)
    lines.push_back(Printable(gone.seat.name) + " " + Printable(gone.seat.address) + " " + GoneWords(gone.why));
  // The count follows the seats that went, since it already holds the state after the change. A
  // change that only begins the game gets no players' line.
  if (!change.came.empty() || !change.went.empty()) lines.push_back(PlayersLine(change.taken, change.of, change.seats));
  if (change.begunNow) lines.push_back("The game has begun: " + std::to_string(change.taken) + " players.");
  return lines;
}

std::string DescriptionPortRefusal(const RunOptions& options) {
  // The description goes on the next port: 65534 still leaves 65535, the highest there is.
  if (HostingPort(options) < 65535) return "";
  return "--port 65535 leaves no port for kob's description of the game (the next one): host on 65534 or below";
}

HostedDescription::HostedDescription(const LaunchRecord& launch, const RunOptions& options,
                                     GameDescription::Family family, const HostedFiles& files, SeatRules rules,
                                     HostInfo& info) {
  GameDescription description;
  std::string why;
  const int port = HostingPort(options) + 1;
  // A failure here does not stop the hosting: server_ stays null, so Seats returns null, and info
  // carries the reason.
  if (!DescribeHostedGame(launch, options, family, files, description, why)) {
    info.describeNote = "kob cannot describe this game to the others (" + why + "): their kob cannot check it.";
    return;
  }
  share_ = ShareHostedWads(launch, options, files.wads, description);
  server_ = std::make_unique<DescriptionServer>(
      description,
      [](const SeatChange& change) {
        Outcome said;
        for (const std::string& line : HostSeatLines(change)) said.Show(line);
        Say(said);
      },
      rules);
  // Given before Start, so the server has the share by the time it can be asked. It gets a bare
  // pointer; share_ keeps the ownership.
  server_->ShareFiles(share_.get());
  if (!server_->Start(port, why)) {
    // Dropping the server makes Seats return null, as when there was no description, and leaves
    // the destructor nothing to stop.
    server_.reset();
    info.describeNote = "kob cannot describe this game on TCP port " + std::to_string(port) + " (" + why +
                        "): the others' kob cannot check it.";
    return;
  }
  info.describePort = port;
}

HostedDescription::~HostedDescription() {
  // Stopped while both members still live; then server_ goes before share_, being declared after
  // it.
  if (server_) server_->Stop();
}
