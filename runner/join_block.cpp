// SPDX-License-Identifier: GPL-2.0-or-later
// The join block's text.
#include "runner/join_block.h"

#include "net/address.h"
#include "net/description.h"
#include "runner/connection.h"

// Gathers the facts of a hosted or relayed game into a HostInfo and words them as the text the
// other players read. MakeHostInfo fills in what the launch and options tell; the description
// port, the join fields and the router's results keep their defaults until the caller sets them,
// so that must happen before HostBlockText or RelayBlockText is called. Both texts build their
// command lines from the same helpers, and an empty or zero optional field drops its line or
// phrase.
HostInfo MakeHostInfo(const LaunchRecord& launch, const RunOptions& options,
                      const std::vector<std::string>& ownAddresses, const std::string& engine) {
  HostInfo info;
  info.game = launch.game;
  info.players = launch.players;
  info.link = ConnectionName(launch.connection);
  info.runner = options.runner;
  info.engine = engine;
  // DOSBox links the serial cable over TCP; everything else goes over UDP.
  const bool dosBox = options.runner == RunOptions::DosBox;
  info.protocol = dosBox && launch.connection == LaunchRecord::Serial ? "TCP" : "UDP";
  info.port = HostingPort(options);
  info.defaultPort = DefaultPort(options.runner);
  info.tcpip = launch.connection == LaunchRecord::TCP;
  info.addresses = ownAddresses;
  return info;
}

std::string GameTitle(const std::string& game) { return DescribedGameTitle(game); }

namespace {

// The command the others start with: "kob --native --engine crispy".
std::string KobCommand(const HostInfo& info) {
  std::string kob = std::string("kob ") + (info.runner == RunOptions::DosBox ? "--dosbox" : "--native");
  if (!info.engine.empty()) kob += " --engine " + info.engine;
  return kob;
}

// "Its addresses: ..." with its line end; reachable gets those other
// computers can use.
std::string AddressesLine(const HostInfo& info, std::vector<std::string>& reachable) {
  std::string shown;
  // A loopback address is shown with its remark but kept out of reachable, so callers can tell
  // when no other computer could use what was found. Addresses are appended to reachable, which is
  // why both callers pass an empty vector.
  for (const std::string& address : info.addresses) {
    shown += (shown.empty() ? "" : ", ") + address + (IsLoopback(address) ? " (this computer only)" : "");
    if (!IsLoopback(address)) reachable.push_back(address);
  }
  return "Its addresses: " + (shown.empty() ? std::string("none found") : shown) + "\n";
}

// The lines of the commands, the first "The others type: ", the next ones
// "or: " under it.
std::string CommandLines(const std::string& first, const std::vector<std::string>& commands) {
  std::string text;
  // Later lines are padded so that their commands stand under the first: "The others type: " has
  // 17 characters, so 13 spaces come before "or: ". The first text must have at least 4
  // characters, or the subtraction wraps around. Without commands the result is empty, the heading
  // included.
  for (size_t i = 0; i < commands.size(); ++i)
    text += (i == 0 ? first : std::string(first.size() - 4, ' ') + "or: ") + commands[i] + "\n";
  return text;
}

}  // namespace

// Reads neither link, joinNote, tcpip nor the router's fields: setting them changes nothing in
// this text.
std::string RelayBlockText(const HostInfo& info) {
  const std::string kob = KobCommand(info);
  const std::string port = std::to_string(info.port);
  std::string text =
      "This computer relays " + GameTitle(info.game) + " for " + std::to_string(info.players) +
      " players over IPX, on " + info.protocol + " port " + port +
      (info.describePort ? " and TCP port " + std::to_string(info.describePort) + " for kob's description of the game"
                         : "") +
      ".\n";
  if (!info.describeNote.empty()) text += info.describeNote + "\n";
  std::vector<std::string> reachable;
  text += AddressesLine(info, reachable);
  std::vector<std::string> commands;
  // With only loopback addresses found, those are offered after all, so that players on this same
  // computer still get a command. The port is typed even when it is the default.
  for (const std::string& address : reachable.empty() ? info.addresses : reachable)
    commands.push_back(kob + " --peer " + address + ":" + port);
  if (info.joinServes) commands.push_back(kob + " --join   (on this network)");
  text += CommandLines("The players type: ", commands);
  text += "No router needs to open anything for the players: their kob connects out to this computer.\n";
  text += "This computer's firewall must let in " + std::string(info.protocol) + " " + port + " (the relay)" +
          (info.describePort ? " and TCP " + std::to_string(info.describePort) + " (the game's description)" : "") +
          ".\n";
  text +=
      "Behind a cloud provider's one-to-one NAT, the players type the public address the provider gives, "
      "with :" +
      port + ".\n";
  text += "The relay goes on after each game, for the next one, until kob is ended (Ctrl-C).\n";
  return text;
}

std::string HostBlockText(const HostInfo& info) {
  const std::string kob = KobCommand(info);
  const std::string port = std::to_string(info.port);

  const std::string described =
      info.describePort ? " and TCP port " + std::to_string(info.describePort) + " for kob's description of the game"
                        : "";
  std::string text = "This computer hosts " + GameTitle(info.game) + " for " + std::to_string(info.players) +
                     " players over " + info.link + ", on " + info.protocol + " port " + port + described + ".\n";
  if (!info.describeNote.empty()) text += info.describeNote + "\n";
  if (!info.joinNote.empty()) text += info.joinNote + "\n";
  std::vector<std::string> reachable;  // addresses other computers can use
  text += AddressesLine(info, reachable);
  for (const std::string& line : info.routerLines) text += line + "\n";

  // A TCP/IP game gets no --peer or --join command, even when a public address or joinServes is
  // set.
  if (info.tcpip) {
    text += "The others start " + kob + ", press F2 and pick the same computers.\n";
  } else {
    std::vector<std::string> commands;
    // The router's outside address: the port only when it is not the
    // runner's default, as the router may have granted another.
    if (!info.publicAddress.empty()) {
      // A publicPort of 0 means the router reported none, so the game's own port stands in. With a
      // default of 2342, an outside port of 2342 is left out, while 40000 gives ":40000".
      const int outside = info.publicPort ? info.publicPort : info.port;
      commands.push_back(kob + " --peer " + info.publicAddress +
                         (outside != info.defaultPort ? ":" + std::to_string(outside) : "") + "   (from the internet)");
    }
    for (const std::string& address : reachable) commands.push_back(kob + " --peer " + address + ":" + port);
    // Loopback commands are the last resort here: one public address is enough to suppress them,
    // unlike in the relay's text, which looks at reachable alone.
    if (reachable.empty() && info.publicAddress.empty())
      for (const std::string& address : info.addresses) commands.push_back(kob + " --peer " + address + ":" + port);
    // kob's discovery finds the game on whatever port it is.
    if (info.joinServes) commands.push_back(kob + " --join   (on this network)");
    text += CommandLines("The others type: ", commands);
  }
  text += "They may start before this computer: their kob waits for it.\n";
  return text;
}
