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
// A responder answers each asking address at most this many queries a
// second (in bursts of as many), and all of them together at most
// DiscoveryAnswersPerSecond; a flood gets the rest dropped, and one address
// that floods uses up its own answers only. A joiner's search asks at most
// 4 times in its first second, on two or three of its networks' addresses.
constexpr int DiscoveryAnswersPerAddress = 10;
constexpr int DiscoveryAnswersPerSecond = 50;
// The asking addresses a responder keeps count of; past it, those whose
// answers have come back in full are forgotten first, then the longest idle.
constexpr size_t DiscoveryAddressesKept = 256;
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
// every query, at the bounded rates, with the description port, and stops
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

// When the query goes out for the nth time (from 0) after a search began:
// at 0, 0.25, 0.5, 1 and 2 s, then every 2 s, so that an answer lost or
// slow on a long link is asked for again, and a search that goes on for
// the whole of a wait sends little.
std::chrono::milliseconds DiscoveryQueryTime(int n);

// A search that goes on for as long as its owner listens: it sends the
// query to each destination on the port whenever it is due (a send that
// fails, such as 255.255.255.255 on a network without a default route,
// leaves the others to go out) and takes every answer whenever it comes.
// No host twice, and at most MaxFoundHosts: a host of this computer that
// answered from several of its addresses is named once, by its address on
// the network rather than loopback, when it has one. A kob's own responder
// answers its own search too: it is among the hosts found, by its
// description port.
class DiscoverySearch {
 public:
  using Clock = std::chrono::steady_clock;
  // askAgain false: the query goes out once, at the start.
  explicit DiscoverySearch(std::vector<uint32_t> destinations, int port = DiscoveryPort, bool askAgain = true);
  DiscoverySearch(const DiscoverySearch&) = delete;
  DiscoverySearch& operator=(const DiscoverySearch&) = delete;

  // Listens until `until` or Ctrl-C: the indices in Hosts() of the hosts
  // that answered meanwhile, each once, in the order they were heard.
  std::vector<size_t> Listen(Clock::time_point until);
  const std::vector<FoundHost>& Hosts() const { return hosts_; }

 private:
  void SendDue(Clock::time_point now);

  UniqueFd socket_;
  std::vector<uint32_t> destinations_, own_;
  int port_;
  Clock::time_point start_;
  bool askAgain_;
  int sent_ = 0;  // how many times the query went out
  std::vector<FoundHost> hosts_;
};

// One query, and the hosts that answered it within the bound.
std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound, const std::vector<uint32_t>& destinations,
                                 int port = DiscoveryPort);
// The same on every network of this computer (LocalIPv4Networks).
std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound);
