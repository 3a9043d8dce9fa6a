// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the hosting kobs of the local network: a query broadcast on kob's
// own UDP port, and each hosting kob's answer with the port its game's
// description is asked on.
//
// The query is DiscoveryQuerySize bytes: the line "KOB-FIND 1\n", then NUL
// bytes. The answer is the line "KOB-HERE 1 PORT\n", never larger than the
// query it answers, so that nobody can use a kob to send more than they sent
// it. Anything else is no query and no answer, and is ignored.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "files/handle.h"
#include "net/address.h"

constexpr int DiscoveryPort = 23400;
constexpr size_t DiscoveryQuerySize = 64;
// A responder answers at most this many queries a second (in bursts of as
// many); a flood gets the rest dropped.
constexpr int DiscoveryAnswersPerSecond = 20;
// A search stops collecting once this many hosts answered.
constexpr size_t MaxFoundHosts = 64;

// The query, DiscoveryQuerySize bytes.
std::vector<unsigned char> DiscoveryQuery();
// Whether the bytes are the query, exactly.
bool IsDiscoveryQuery(const unsigned char* data, size_t length);
// The answer that names this description port (1-65535).
std::string DiscoveryAnswer(int descriptionPort);
// The description port an answer names; 0 when the bytes are not exactly an
// answer (the port in decimal, 1-65535, no leading zero) or are larger than
// the query.
int ParseDiscoveryAnswer(const unsigned char* data, size_t length);

// A hosting kob's answerer: a thread of its own on a UDP socket bound to the
// port on all addresses, shared with the other kobs of this computer
// (SO_REUSEADDR), so that each of them answers a broadcast query. It answers
// every query, at the bounded rate, with the description port, and stops
// when it is destroyed.
class DiscoveryResponder {
 public:
  // port 0 takes a free port (for the tests; Port() tells which).
  explicit DiscoveryResponder(int descriptionPort, int port = DiscoveryPort);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Whether it listens; the reason when not ("bind UDP port 23400: ...").
  bool Ready() const { return socket_.IsOpen(); }
  const std::string& Why() const { return why_; }
  int Port() const { return port_; }

 private:
  void Answer();  // the thread's body, until the wake pipe is written

  UniqueFd socket_, wakeRead_, wakeWrite_;
  int descriptionPort_;
  int port_ = 0;
  std::string why_;
  std::thread thread_;
};

// A host that answered: its IPv4 address (host order) and description port.
struct FoundHost {
  uint32_t address = 0;
  int descriptionPort = 0;
  bool operator==(const FoundHost&) const = default;
};

// Where a search sends its query: the broadcast address of each of the
// networks, then 255.255.255.255; no address twice.
std::vector<uint32_t> DiscoveryDestinations(const std::vector<LocalNetwork>& networks);
// The networks searched, as the line that found no game names them:
// "10.77.0.0/24, 127.0.0.0/8".
std::string SearchedNetworks(const std::vector<LocalNetwork>& networks);

// Sends the query to each destination on the port (a send that fails, such
// as 255.255.255.255 on a network without a default route, leaves the
// others to go out) and collects the answers until the bound, Ctrl-C or
// MaxFoundHosts. No host twice: a host of this computer that answered from
// several of its addresses is named once, by its address on the network
// rather than loopback, when it has one. A kob's own responder answers its
// own search too: it is among the hosts found, by its description port.
std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound, const std::vector<uint32_t>& destinations,
                                 int port = DiscoveryPort);
// The same on every network of this computer (LocalIPv4Networks).
std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound);
