// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/portmap.h"

#include "files/printable.h"

namespace {

struct Range {
  uint32_t first;
  int bits;
};

constexpr uint32_t Quad(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}

// Nobody outside reaches these (RFC 6890's special-purpose registry).
constexpr Range NotPublic[] = {
    {Quad(0, 0, 0, 0), 8},        // "this network"
    {Quad(10, 0, 0, 0), 8},       // private
    {Quad(100, 64, 0, 0), 10},    // shared address space of a carrier's NAT
    {Quad(127, 0, 0, 0), 8},      // loopback
    {Quad(169, 254, 0, 0), 16},   // link-local
    {Quad(172, 16, 0, 0), 12},    // private
    {Quad(192, 0, 0, 0), 24},     // protocol assignments
    {Quad(192, 0, 2, 0), 24},     // documentation
    {Quad(192, 88, 99, 0), 24},   // 6to4 relay anycast
    {Quad(192, 168, 0, 0), 16},   // private
    {Quad(198, 18, 0, 0), 15},    // benchmarking
    {Quad(198, 51, 100, 0), 24},  // documentation
    {Quad(203, 0, 113, 0), 24},   // documentation
    {Quad(224, 0, 0, 0), 4},      // multicast
    {Quad(240, 0, 0, 0), 4},      // reserved, and the broadcast address
};

bool IsPrivate(uint32_t address) {
  return (address >> 24) == 10 || (address >> 20) == (Quad(172, 16, 0, 0) >> 20) ||
         (address >> 16) == (Quad(192, 168, 0, 0) >> 16);
}

// "for players outside this network, forward UDP 2342 on your router to 192.168.7.2"
std::string Advice(const PortMapResult& result, const PortRequest& request) {
  std::string lan;
  uint32_t parsed;
  if (ParseIPv4(result.lanAddress, parsed)) lan = result.lanAddress;
  return "for players outside this network, forward " + std::string(ProtocolName(request.protocol)) + " " + std::to_string(request.port) +
         " on your router to " + (lan.empty() ? "this computer" : lan);
}

}  // namespace

const char* ProtocolName(PortRequest::Protocol protocol) { return protocol == PortRequest::TCP ? "TCP" : "UDP"; }

PortRequest PortToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting) {
  PortRequest request;
  if (options.noUpnp || !hosting) return request;
  switch (options.runner) {
    case RunOptions::Native:
      // The engine's own networking carries every connection but a game alone.
      if (connection == LaunchRecord::Single || connection == LaunchRecord::None) return request;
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
  request.wanted = true;
  return request;
}

bool ParseIPv4(const std::string& text, uint32_t& address) {
  if (text.empty() || text.size() > 15) return false;
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int part = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      part = part * 10 + (text[i] - '0');
      ++i;
      if (++digits > 3) return false;
    }
    if (part > 255) return false;
    value = value << 8 | static_cast<uint32_t>(part);
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  address = value;
  return true;
}

bool IsPublicIPv4(uint32_t address) {
  for (const Range& range : NotPublic) {
    const uint32_t mask = ~uint32_t{0} << (32 - range.bits);
    if ((address & mask) == range.first) return false;
  }
  return true;
}

bool IsPublicIPv4(const std::string& text) {
  uint32_t address;
  return ParseIPv4(text, address) && IsPublicIPv4(address);
}

bool NeedsRouter(const std::vector<std::string>& ownAddresses) {
  for (const std::string& address : ownAddresses)
    if (IsPublicIPv4(address)) return false;
  return true;
}

std::string LanAddressFor(const std::vector<std::string>& ownAddresses) {
  for (const std::string& address : ownAddresses) {
    uint32_t parsed;
    if (ParseIPv4(address, parsed) && IsPrivate(parsed)) return address;
  }
  return "";
}

ExistingMapping JudgeExisting(bool found, const std::string& internalClient, int internalPort,
                              const std::string& ownAddress, int ownPort) {
  if (!found) return ExistingMapping::None;
  uint32_t theirs, ours;
  if (ParseIPv4(internalClient, theirs) && ParseIPv4(ownAddress, ours) && theirs == ours && internalPort == ownPort)
    return ExistingMapping::Ours;
  return ExistingMapping::Others;
}

int RenewAfterSeconds(int grantedLease) {
  if (grantedLease <= 0) return 0;
  return grantedLease / 2 < 60 ? 60 : grantedLease / 2;
}

namespace {

// A mapping whose outside address and port were checked.
bool Usable(const PortMapResult& result) {
  return result.outcome == PortMapResult::Mapped && IsPublicIPv4(result.publicAddress) &&
         result.externalPort >= 1 && result.externalPort <= 65535;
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
      if (!Usable(result)) break;  // never shows what was not checked
      const std::string outside = std::string(ProtocolName(request.protocol)) + " " +
                                  std::to_string(result.externalPort);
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
      return "The router (" + method + ") refused to open " + port +
             (result.code ? " (error " + std::to_string(result.code) + ")" : "") + ": " + Advice(result, request) +
             ".";
    case PortMapResult::Taken:
      return "The router (" + method + ") already forwards " + port +
             " to another computer: for players outside this network, host with another --port.";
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
  if (!Usable(result)) return;
  // A dotted quad already; shown in the safe form all the same.
  info.publicAddress = Printable(result.publicAddress);
  info.publicPort = result.externalPort;
}
