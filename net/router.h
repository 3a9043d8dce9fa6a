// SPDX-License-Identifier: GPL-2.0-or-later
// The talk with a home router about the hosting side's port, for as long as
// the game runs: asked for before the game starts, renewed in a small thread
// of its own while the program runs (the runner's wait stays as it is), and
// removed when the game ends, whichever way it ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The port kob asks the router to forward to this computer.
struct PortRequest {
  enum Protocol { UDP, TCP };
  bool wanted = false;  // false: nothing is asked of any router
  int port = 0;         // this computer's port, and the outside port asked for
  Protocol protocol = UDP;
};

const char* ProtocolName(PortRequest::Protocol protocol);  // "UDP", "TCP"

// A mapping of the asked port that the router already holds: one to the same
// port of this computer (left by an earlier run that was killed) is replaced;
// one to another computer, or to another program's port here, is someone
// else's.
enum class ExistingMapping { None, Ours, Others };
ExistingMapping JudgeExisting(bool found, const std::string& internalClient, int internalPort,
                              const std::string& ownAddress, int ownPort);

// The lease kob asks for, in seconds; renewed while the game runs.
constexpr int LeaseSeconds = 3600;
// When to renew a lease the router granted: half-way, and never sooner than
// a minute (a router that grants seconds is not asked in a loop). 0 for a
// permanent mapping (lease 0), which needs no renewal.
int RenewAfterSeconds(int grantedLease);

// The bound of the whole talk with the router before the game starts: a LAN
// with no router waits this long at most.
constexpr int DiscoveryMilliseconds = 2000;
// The part of it the UPnP search takes; NAT-PMP gets the rest.
constexpr int UpnpSearchMilliseconds = 1000;

// What became of the request.
struct PortMapResult {
  enum Outcome {
    NotAsked,        // no request, or this computer has a public address itself
    Mapped,
    NoRouter,        // nothing answered, neither UPnP nor NAT-PMP
    TooSlow,         // a router began to answer but not within the bound
    Refused,         // the router said no (code: its error)
    Taken,           // the outside port goes to another computer
    PrivateOutside,  // the router's own outside address is private (a carrier's NAT)
    BadAnswer,       // the router's answer made no sense
  };
  Outcome outcome = NotAsked;
  const char* method = "";    // "UPnP" or "NAT-PMP", when a router answered
  std::string publicAddress;  // Mapped: the router's outside address, checked public
  int externalPort = 0;       // Mapped: the outside port the router granted
  int leaseSeconds = 0;       // Mapped: the lease granted, 0 for permanent
  std::string lanAddress;     // the address the router sees this computer at, or the LAN's
  int code = 0;               // Refused: the router's error code, when it gave one
};



// One mapping on one router. Every call comes from the same thread, one
// after the other.
class RouterLink {
 public:
  virtual ~RouterLink() = default;
  // Finds a router and asks it for the port, trying to finish by the
  // deadline. publicAddress, externalPort and lanAddress are checked here.
  virtual PortMapResult Open(const PortRequest& request, std::chrono::steady_clock::time_point deadline) = 0;
  // Asks again for the mapping Open made: the lease granted, or -1 when the
  // router did not renew it.
  virtual int Renew() = 0;
  // Removes the mapping Open made; nothing when there is none.
  virtual void Remove() = 0;
};

// The real routers: UPnP IGD through miniupnpc, then NAT-PMP through libnatpmp.
std::unique_ptr<RouterLink> MakeRouterLink();

// The port of one hosted game on the router. The constructor starts asking
// and returns at once; Result waits for the answer, at most the bound from
// the start; Close (and the destructor) ends the renewal and removes the
// mapping. A mapping the router grants after Result gave up waiting is
// removed at once.
class PortMapSession {
 public:
  // renewUnit stands for one second of the renewal schedule (tests shorten it).
  PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses,
                 std::unique_ptr<RouterLink> link, int boundMilliseconds = DiscoveryMilliseconds,
                 std::chrono::milliseconds renewUnit = std::chrono::seconds(1));
  // The real routers, for this computer of these addresses.
  PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses);
  ~PortMapSession();
  PortMapSession(const PortMapSession&) = delete;
  PortMapSession& operator=(const PortMapSession&) = delete;

  const PortRequest& Request() const { return request_; }
  const PortMapResult& Result();
  void Close();

 private:
  void Talk(std::chrono::steady_clock::time_point deadline);

  PortRequest request_;
  std::unique_ptr<RouterLink> link_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds renewUnit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;   // the thread has put the router's answer in result_
  bool gaveUp_ = false;     // Result stopped waiting for it
  bool stopping_ = false;   // Close: end the renewal, remove the mapping
  PortMapResult result_;
  std::thread thread_;
};
