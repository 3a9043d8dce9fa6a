// SPDX-License-Identifier: GPL-2.0-or-later
// Which port a hosting side asks the router for, and the block's line about it.
#include "runner/portmap.h"

#include "files/printable.h"
#include "net/address.h"

namespace {

// "for players outside this network, forward UDP 2342 on your router to 192.168.7.2"
std::string Advice(const PortMapResult& result, const PortRequest& request) {
  std::string lan;
  uint32_t parsed;
  // An address that does not parse as IPv4 is left out, and the sentence then says "this
  // computer", so unparsed text never reaches the player.
  if (ParseIPv4(result.lanAddress, parsed)) lan = result.lanAddress;
  return "for players outside this network, forward " + std::string(ProtocolName(request.protocol)) + " " +
         std::to_string(request.port) + " on your router to " + (lan.empty() ? "this computer" : lan);
}

}  // namespace

// Each early return hands back the request as it was built, with wanted not set here; callers test
// wanted before they use the port or protocol.
PortRequest PortToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting) {
  PortRequest request;
  if (options.noUpnp || !hosting) return request;
  switch (options.runner) {
    case RunOptions::Native:
      // The engine's own networking carries every connection but a game alone.
      if (connection == LaunchRecord::Single || connection == LaunchRecord::None) return request;
      // --port wins, else the runner's default: 2342 here, 19900 in the DOSBox case below.
      request.port = HostingPort(options);
      request.protocol = PortRequest::UDP;
      break;
    case RunOptions::DosBox:
      // DOSBox's IPX tunnel is UDP, its null-modem link TCP; it carries no
      // other network game.
      if (connection == LaunchRecord::IPX)
        request.protocol = PortRequest::UDP;
      else if (connection == LaunchRecord::Serial)
        request.protocol = PortRequest::TCP;
      else
        return request;
      request.port = HostingPort(options);
      break;
    case RunOptions::NoRunner:
      return request;
  }
  // Set last, once both port and protocol are filled in, so a wanted request is always complete.
  request.wanted = true;
  return request;
}

std::vector<PortRequest> PortsToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting,
                                     bool describing) {
  const PortRequest game = PortToOpen(options, connection, hosting);
  // The list is never empty: the game's request stands first even when it is not wanted, and
  // AddPortMappings relies on that place.
  if (!game.wanted || !describing) return {game};
  PortRequest description;
  description.wanted = true;
  // One above the game's port, where RunRelay's description server listens too: with the native
  // default, UDP 2342 for the game and TCP 2343 for the description.
  description.port = HostingPort(options) + 1;
  description.protocol = PortRequest::TCP;
  return {game, description};
}

namespace {

// A mapping whose outside address and port were checked.
bool Usable(const PortMapResult& result) {
  // PortMapLine and AddPortMapping both ask this, so the sentence and the address in the block
  // cannot disagree about whether a mapping counts.
  return result.outcome == PortMapResult::Mapped && IsPublicIPv4(result.publicAddress) && result.externalPort >= 1 &&
         result.externalPort <= 65535;
}

}  // namespace

std::string PortMapLine(const PortMapResult& result, const PortRequest& request) {
  if (!request.wanted) return "";
  const std::string port = std::string(ProtocolName(request.protocol)) + " " + std::to_string(request.port);
  const std::string method = Printable(result.method);
  switch (result.outcome) {
    case PortMapResult::NotAsked:
      return "";
    case PortMapResult::Mapped: {
      // Leaves the switch for the last return, so a mapping that fails the check reads the same as
      // BadAnswer.
      if (!Usable(result)) break;  // never shows what was not checked
      const std::string outside =
          std::string(ProtocolName(request.protocol)) + " " + std::to_string(result.externalPort);
      // A router may grant another outside port. Asked for UDP 2342 and given 40000, the line
      // reads "forwards UDP 40000 to port 2342 here"; when both are equal the second number is
      // dropped.
      if (result.externalPort == request.port)
        return "The router (" + method + ") forwards " + outside + " to this computer until the game ends.";
      return "The router (" + method + ") forwards " + outside + " to port " + std::to_string(request.port) +
             " here until the game ends.";
    }
    case PortMapResult::NoRouter:
      return "No router answered (UPnP, NAT-PMP): " + Advice(result, request) + ".";
    case PortMapResult::TooSlow:
      return "The router did not answer in time: " + Advice(result, request) + ".";
    case PortMapResult::Refused:
      // A code of 0 counts as none given and adds no "(error N)".
      return "The router (" + method + ") refused to open " + port +
             (result.code ? " (error " + std::to_string(result.code) + ")" : "") + ": " + Advice(result, request) + ".";
    // No forwarding advice here, since the port is already in use for another computer; another
    // port is the way out.
    case PortMapResult::Taken:
      return "The router (" + method + ") already forwards " + port +
             " to another computer: for players outside this network, host with another --port.";
    // Forwarding on this router would not help behind a second NAT, so Advice is not used.
    case PortMapResult::PrivateOutside:
      return "The router's own outside address is not public (a provider's NAT), so players outside cannot "
             "reach this computer: let one with a public address host.";
    case PortMapResult::BadAnswer:
      break;
  }
  return "The router (" + method + ") gave an answer that makes no sense: " + Advice(result, request) + ".";
}

void AddPortMapping(HostInfo& info, const PortMapResult& result, const PortRequest& request) {
  const std::string line = PortMapLine(result, request);
  if (line.empty()) return;
  info.routerLines.push_back(line);
  // The line is already stored, so a failure is still told, while publicAddress and publicPort
  // keep what they held.
  if (!Usable(result)) return;
  // A dotted quad already; shown in the safe form all the same.
  info.publicAddress = Printable(result.publicAddress);
  // The outside port, not the requested one, because players outside must connect to it.
  info.publicPort = result.externalPort;
}

void AddPortMappings(HostInfo& info, const std::vector<PortMapResult>& results,
                     const std::vector<PortRequest>& requests) {
  if (results.empty() || requests.empty()) return;
  // Only the game's result may set the public address and port; the later ones add lines alone.
  AddPortMapping(info, results[0], requests[0]);
  // Results and requests pair up by index, and the shorter list ends the loop.
  for (size_t i = 1; i < results.size() && i < requests.size(); ++i) {
    const PortMapResult::Outcome outcome = results[i].outcome;
    // The full line is the starting point, replaced or dropped below when the router failed as a
    // whole. With NoRouter for both ports, the game's line carries the full advice and this one
    // only asks to forward TCP 2343 too.
    std::string line = PortMapLine(results[i], requests[i]);
    // What the game's port was told already is not told again.
    if (outcome == results[0].outcome && (outcome == PortMapResult::NoRouter || outcome == PortMapResult::TooSlow))
      line = "For kob's description of the game, forward " + std::string(ProtocolName(requests[i].protocol)) + " " +
             std::to_string(requests[i].port) + " too.";
    // The game's line already said that nobody outside can reach this computer, and a second port
    // changes nothing.
    if (outcome == results[0].outcome && outcome == PortMapResult::PrivateOutside) line.clear();
    if (!line.empty()) info.routerLines.push_back(line);
  }
}
