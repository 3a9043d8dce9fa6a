// SPDX-License-Identifier: GPL-2.0-or-later
// The talk with a home router about the hosting side's ports, for as long as
// the game runs: asked for before the game starts, renewed in a small thread
// of its own while the program runs (the runner's wait stays as it is), and
// removed when the game ends, whichever way it ends. Each exchange runs in
// kob's router helper, a program of its own that kob ends at the bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/port_request.h"
#include "process/helper.h"
#include "process/signals.h"

// A mapping of the asked port that the router already holds: one to the same
// port of this computer (left by an earlier run that was killed) is replaced;
// one to another computer, or to another program's port here, is someone
// else's.
enum class ExistingMapping { None, Ours, Others };
ExistingMapping JudgeExisting(bool found, const std::string& internalClient, int internalPort,
                              const std::string& ownAddress, int ownPort);

// The lease kob asks for, in seconds; renewed while the game runs.
constexpr int LeaseSeconds = 3600;
// A renewal never comes sooner than this after the last, so a router that
// grants seconds is not asked in a loop.
constexpr int ShortestRenewalSeconds = 60;
// When to renew a lease the router granted: half-way, never sooner than
// ShortestRenewalSeconds. 0 for a permanent mapping (lease 0), which needs no
// renewal.
int RenewAfterSeconds(int grantedLease);

// The bounds of the exchanges with the router, whatever it does (each runs
// in a helper program that kob ends at the bound): the whole request before
// the game starts (a LAN with no router waits this long at most), each
// renewal, and the removal of every mapping when the game ends.
constexpr int DiscoveryMilliseconds = 2000;
constexpr int RenewalMilliseconds = 2000;
constexpr int RemovalMilliseconds = 2000;
// The part of the request the UPnP search takes; NAT-PMP gets the rest.
constexpr int UpnpSearchMilliseconds = 1000;

// The mappings of one game on one router. Open, Renew and Remove come from
// the same thread, one after the other; Cancel may come from any.
class RouterLink {
 public:
  virtual ~RouterLink() = default;
  // Finds a router and asks it for every port, done by the deadline
  // whatever the router does: one result for each request, publicAddress,
  // externalPort and lanAddress checked.
  virtual std::vector<PortMapResult> Open(const std::vector<PortRequest>& requests,
                                          std::chrono::steady_clock::time_point deadline) = 0;
  // Asks again for the mappings Open made, by the deadline: the shortest
  // lease granted, or -1 when the router did not renew them all.
  virtual int Renew(std::chrono::steady_clock::time_point deadline) = 0;
  // Takes back, by the deadline, what Open may have made: the mappings
  // granted, and those asked for whose answer never came when they are
  // kob's own. Nothing when there is nothing.
  virtual void Remove(std::chrono::steady_clock::time_point deadline) = 0;
  // An Open or Renew under way ends at once, and so does every later one;
  // Remove still works.
  virtual void Cancel() {}
};

// The real routers: UPnP IGD through miniupnpc, then NAT-PMP through
// libnatpmp, each exchange in a helper program of kob's own.
std::unique_ptr<RouterLink> MakeRouterLink();

// The router helper: a program of its own, the one that links miniupnpc and
// libnatpmp (net/router_helper_main.cpp), installed in kob's directory of
// the libexec tree; kob runs it with this option, the job on standard input,
// the report on standard output (net/router_talk.h). A build that keeps the
// helper inside kob (make static) is started again as its own helper with
// the option, which app/main.cpp takes before anything else: it is no option
// of the panel, and no game sees it.
constexpr const char* RouterHelperOption = "--router-helper";
// Opens the helper once, at kob's start (later calls keep what the first
// found): the program at the install's place for it, relative to kob's own
// directory, else the one beside kob (the build tree), else kob itself where
// it holds the helper. A missing helper is told in one line when a game is
// hosted, and the router is not asked, as with --no-upnp.
void OpenRouterHelper();

// The ports of one hosted game on the router. The constructor starts asking
// and returns at once; Result waits for the answer, at most the bound from
// the start; Close (and the destructor) ends the renewal and removes the
// mappings. A mapping the router grants after Result gave up waiting is
// removed at once. From the constructor to Close, Ctrl-C, SIGTERM and SIGHUP
// wait in the thread that made the session: one that comes while Result
// waits ends the request at once, and one that comes at any time ends kob
// as soon as what the router may have granted is removed (a runner's
// RunProgram passes them on to the game meanwhile, as ever). Made, waited
// for and closed in the same thread.
class PortMapSession {
 public:
  // renewUnit stands for one second of the renewal schedule (tests shorten it).
  PortMapSession(const std::vector<PortRequest>& requests, const std::vector<std::string>& ownAddresses,
                 std::unique_ptr<RouterLink> link, int boundMilliseconds = DiscoveryMilliseconds,
                 std::chrono::milliseconds renewUnit = std::chrono::seconds(1));
  // The real routers, for this computer of these addresses.
  PortMapSession(const std::vector<PortRequest>& requests, const std::vector<std::string>& ownAddresses);
  PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses);
  ~PortMapSession();
  PortMapSession(const PortMapSession&) = delete;
  PortMapSession& operator=(const PortMapSession&) = delete;

  const std::vector<PortRequest>& Requests() const { return requests_; }
  const std::vector<PortMapResult>& Results();
  // The first request and its result, for a game of one port.
  const PortRequest& Request() const;
  const PortMapResult& Result();
  void Close();

 private:
  void Talk(std::chrono::steady_clock::time_point deadline);
  void GiveUp();  // with the lock held

  std::vector<PortRequest> requests_;
  std::vector<size_t> asked_;  // the indices of the wanted requests, in the order asked
  std::unique_ptr<RouterLink> link_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds renewUnit_;
  std::unique_ptr<EndSignalGuard> held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;  // the thread has put the router's answer in results_
  bool gaveUp_ = false;    // Result stopped waiting for it
  bool stopping_ = false;  // Close: end the renewal, remove the mappings
  std::vector<PortMapResult> results_;
  std::thread thread_;
};
