// SPDX-License-Identifier: GPL-2.0-or-later
// Simulated machines for the network tests: Linux network namespaces joined
// by a bridge that lives in a namespace of its own, so nothing of the test
// machine's own network changes and no packet leaves the namespaces.
//
// Namespaces get names unique to the run ("kob<pid>x<n>-<role>"). Whatever
// runs in them is started by the test and ended by its own pid; the
// destructor also ends what is left in each namespace (by the pids that
// `ip netns pids` lists) and then removes the namespaces, which takes their
// links with them, also when a check has failed.
//
//   std::string why;
//   if (!e2e::NetNamespaces::Usable(why)) GTEST_SKIP() << why;
//   e2e::SimulatedLan lan(3);            // 10.77.0.1 .. 10.77.0.3 on one bridge
//   ASSERT_TRUE(lan.Ready()) << lan.Failure();
//   kob.prefix = lan.In(1);              // {"/usr/sbin/ip", "netns", "exec", NAME}
//   e2e::RunResult r = lan.Run(2, {"ping", "-c1", "10.77.0.1"});
//   lan.DelayLink(1, 150, 30);          // 150±30 ms each way on machine 1's link
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// A set of namespaces that live as long as the object.
class NetNamespaces {
 public:
  NetNamespaces();
  ~NetNamespaces();
  NetNamespaces(const NetNamespaces&) = delete;
  NetNamespaces& operator=(const NetNamespaces&) = delete;

  // Whether namespaces can be made here (root, `ip netns` working); the
  // reason when not, for the skip message.
  static bool Usable(std::string& why);

  // Makes a namespace with its loopback up; returns its name ("" on failure).
  std::string Add(const std::string& role);
  // A bridge named `bridge` in the namespace `ns`, up.
  bool AddBridge(const std::string& ns, const std::string& bridge);
  // A cable from a port of the bridge (in bridgeNs) to `device` in ns, both
  // ends up; the namespace's end gets address (CIDR, e.g. "10.77.0.1/24")
  // when one is given.
  bool Plug(const std::string& bridgeNs, const std::string& bridge, const std::string& port, const std::string& ns,
            const std::string& device, const std::string& address = "");

  // Runs `ip ARGS...`; a failure is recorded (see Failure) and gives false.
  bool Ip(const std::vector<std::string>& args);
  // The prefix that runs a command in the namespace.
  static std::vector<std::string> In(const std::string& ns);
  // Runs a command in the namespace and collects its output, bounded.
  RunResult RunIn(const std::string& ns, const std::vector<std::string>& argv, int timeoutMs = 10000);

  // Every setup step so far worked; otherwise what failed first.
  bool Ready() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }

 protected:
  // Records a setup step that failed, when none has before.
  void Fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
  }

 private:
  std::string base_;  // the prefix of every name of this set
  std::vector<std::string> names_;
  std::string failure_;
};

// A program run in a namespace from its start to the object's end (or
// Stop), its output kept in a log for failure messages; ended by its pid.
class InNamespace {
 public:
  InNamespace(const std::string& ns, const std::vector<std::string>& argv);
  ~InNamespace();
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;

  // Ends it with SIGTERM: its exit status, -1 when it did not end by itself
  // within the bound (then it is killed).
  int Stop();
  std::string Output() const;

 private:
  pid_t pid_ = 0;
  int status_ = -1;
  std::string log_;
};

// Machines 1..n at 10.77.0.1 .. 10.77.0.n/24 (device eth0, a default route
// through it, so broadcasts to 255.255.255.255 go onto the LAN), each
// plugged into one bridge in a namespace of its own. Without the default
// route it is a switch of static addresses (a LAN party's): the subnet's
// broadcast reaches the others, a send to 255.255.255.255 fails with
// ENETUNREACH.
class SimulatedLan : public NetNamespaces {
 public:
  explicit SimulatedLan(int machines, bool defaultRoute = true);
  ~SimulatedLan();

  // Whether links can be delayed here (vde_switch and wirefilter, Debian's
  // vde-switch and vde-wirefilter); the reason when not, for the skip.
  static bool CanDelayLinks(std::string& why);
  // Puts delay on machine i's link, both ways: each packet waits delayMs,
  // give or take jitterMs, as across a long link. The kernel has no netem,
  // so the machine's cable goes to a bridge of its own with a tap, which
  // vde_switch serves, and wirefilter carries the packets from it, late, to
  // another tap on the LAN's bridge. Both run in the bridge's namespace and
  // end with it. False, with the reason in Failure(), when it could not.
  bool DelayLink(int i, int delayMs, int jitterMs);

  int Machines() const { return static_cast<int>(machines_.size()); }
  const std::string& Machine(int i) const { return machines_.at(static_cast<size_t>(i - 1)); }
  static std::string Address(int i) { return "10.77.0." + std::to_string(i); }
  std::vector<std::string> In(int i) const { return NetNamespaces::In(Machine(i)); }
  RunResult Run(int i, const std::vector<std::string>& argv, int timeoutMs = 10000) {
    return RunIn(Machine(i), argv, timeoutMs);
  }
  const std::string& BridgeNamespace() const { return bridgeNs_; }

 private:
  std::string bridgeNs_;
  std::vector<std::string> machines_;
  std::vector<std::string> delayDirs_;  // the sockets and logs of the delays
};

// A home router between a stretch of internet and a LAN, as most players
// have one:
//
//   Internet() 81.2.69.2/24 ---- 81.2.69.1 Router() 192.168.7.1 ---- 192.168.7.2/24 Host()
//
// The router forwards and masquerades the LAN behind its outside address
// (nftables), and can run the real miniupnpd (UPnP IGD and NAT-PMP), started
// with a configuration and pid file of its own and ended by that pid. The
// outside addresses exist only in these namespaces; the host's default route
// goes through the router, the internet machine has none.
class HomeRouter : public NetNamespaces {
 public:
  HomeRouter();
  ~HomeRouter();

  static constexpr const char* OutsideAddress = "81.2.69.1";
  static constexpr const char* InternetAddress = "81.2.69.2";
  static constexpr const char* HostAddress = "192.168.7.2";

  const std::string& Router() const { return router_; }
  const std::string& Host() const { return host_; }
  const std::string& Internet() const { return internet_; }

  // Starts miniupnpd with UPnP IGD and NAT-PMP on or off, and waits
  // (bounded) until it listens; false with the reason in Failure(). Without
  // secure mode a client may map ports to other computers too.
  bool StartMiniupnpd(bool upnp, bool natpmp, bool secure = true);
  // Ends it by the pid of its pid file and waits for it.
  void StopMiniupnpd();
  std::string MiniupnpdLog() const;

  // Starts the tests' own fake router instead (tests/e2e/fake_router.py,
  // its options as given, e.g. {"--desc", "trickle"}) and waits (bounded)
  // until it listens; false with the reason in Failure(). Ended by its pid.
  bool StartFakeRouter(const std::vector<std::string>& options);
  void StopFakeRouter();
  // The mappings the fake router holds now, one line each
  // ("UDP 2342 -> 192.168.7.2:2342 3600 upnp"), and what it was asked so far.
  std::vector<std::string> FakeMappings() const;
  std::string FakeEvents() const;

  // The port forwards the router holds now, one nft rule each, as
  // miniupnpd wrote them (e.g. "... udp dport 2342 dnat ip to 192.168.7.2:2342").
  std::vector<std::string> Forwards();
  // The mappings `upnpc -l` lists from the host, one line each
  // (" 0 UDP  2342->192.168.7.2:2342  'kob UDP 2342' '' 3600").
  std::vector<std::string> UpnpMappings();

 private:
  // Starts argv (its output to log) and waits (bounded) until ready(): its
  // pid, or 0 with the reason in Failure() and nothing left running.
  pid_t StartInRouter(std::vector<std::string> argv, const std::string& log, const std::function<bool()>& ready,
                      const std::string& what);

  std::string router_, host_, internet_;
  std::string dir_;  // miniupnpd's configuration, pid file and log
  pid_t miniupnpd_ = 0;
  pid_t fake_ = 0;
};

// The internet with a server on it and two home networks behind routers
// that masquerade and answer neither UPnP nor NAT-PMP, as a group that no
// router lets in has them:
//
//   Server() 81.2.69.10 --+-- 81.2.69.1 router A 192.168.7.1 --+-- 192.168.7.2 Home(0, 1)
//                         |                                    +-- 192.168.7.3 Home(0, 2) ...
//                         +-- 81.2.69.2 router B 192.168.8.1 ----- 192.168.8.2 Home(1, 1) ...
//
// Each stretch is a bridge in a namespace of its own. The homes' default
// route goes through their router; the server and the routers have none, so
// nothing leaves the namespaces.
class TwoHomesAndAServer : public NetNamespaces {
 public:
  // homes[i]: the number of computers behind router i (0 or 1).
  explicit TwoHomesAndAServer(const std::vector<int>& homes);

  static constexpr const char* ServerAddress = "81.2.69.10";
  static std::string RouterAddress(int router) { return "81.2.69." + std::to_string(router + 1); }
  static std::string HomeAddress(int router, int i) {
    return "192.168." + std::to_string(7 + router) + "." + std::to_string(i + 1);
  }
  const std::string& Server() const { return server_; }
  const std::string& Home(int router, int i) const {
    return homes_.at(static_cast<size_t>(router)).at(static_cast<size_t>(i - 1));
  }

 private:
  std::string server_;
  std::vector<std::vector<std::string>> homes_;
};

}  // namespace e2e
