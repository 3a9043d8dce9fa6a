// SPDX-License-Identifier: GPL-2.0-or-later
#include "netns.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

namespace e2e {

namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// Ends every process left in the namespace, by the pids the kernel lists
// for it, and waits (bounded) until none is left.
void EndProcessesIn(const std::string& ns) {
  for (int round = 0; round < 40; ++round) {
    RunResult pids = RunCommand({"ip", "netns", "pids", ns}, 5000);
    std::istringstream in(pids.out);
    bool any = false;
    for (pid_t pid; in >> pid;) {
      if (pid > 1 && pid != getpid()) {
        kill(pid, SIGKILL);
        any = true;
      }
    }
    if (!any) return;
    usleep(50 * 1000);  // the kernel takes a moment to reap what was killed
  }
}

}  // namespace

NetNamespaces::NetNamespaces() {
  static std::atomic<int> sets{0};
  base_ = "kob" + std::to_string(getpid()) + "x" + std::to_string(++sets);
}

NetNamespaces::~NetNamespaces() {
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
    EndProcessesIn(*name);
    RunCommand({"ip", "netns", "delete", *name}, 10000);
  }
}

bool NetNamespaces::Usable(std::string& why) {
  if (geteuid() != 0) {
    why = "the network namespace tests need root";
    return false;
  }
  const std::string probe = "kob" + std::to_string(getpid()) + "probe";
  RunResult made = RunCommand({"ip", "netns", "add", probe}, 10000);
  if (made.status != 0) {
    why = "`ip netns add` does not work here: " + (made.err.empty() ? "exit status " + std::to_string(made.status) : made.err);
    return false;
  }
  RunResult run = RunCommand({"ip", "netns", "exec", probe, "true"}, 10000);
  RunCommand({"ip", "netns", "delete", probe}, 10000);
  if (run.status != 0) {
    why = "`ip netns exec` does not work here: " + run.err;
    return false;
  }
  return true;
}

bool NetNamespaces::Ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = RunCommand(argv, 10000);
  if (result.status == 0) return true;
  if (failure_.empty()) failure_ = Joined(argv) + ": " + result.err;
  return false;
}

std::string NetNamespaces::Add(const std::string& role) {
  const std::string name = base_ + "-" + role;
  if (!Ip({"netns", "add", name})) return "";
  names_.push_back(name);
  if (!Ip({"-n", name, "link", "set", "lo", "up"})) return "";
  return name;
}

bool NetNamespaces::AddBridge(const std::string& ns, const std::string& bridge) {
  return Ip({"-n", ns, "link", "add", bridge, "type", "bridge"}) && Ip({"-n", ns, "link", "set", bridge, "up"});
}

bool NetNamespaces::Plug(const std::string& bridgeNs, const std::string& bridge, const std::string& port,
                         const std::string& ns, const std::string& device, const std::string& address) {
  // Both ends are made inside the namespaces: no link ever appears in the
  // machine's own namespace.
  if (!Ip({"-n", bridgeNs, "link", "add", port, "type", "veth", "peer", "name", device, "netns", ns})) return false;
  if (!Ip({"-n", bridgeNs, "link", "set", port, "master", bridge})) return false;
  if (!Ip({"-n", bridgeNs, "link", "set", port, "up"})) return false;
  if (!address.empty() && !Ip({"-n", ns, "addr", "add", address, "dev", device})) return false;
  return Ip({"-n", ns, "link", "set", device, "up"});
}

RunResult NetNamespaces::RunIn(const std::string& ns, const std::vector<std::string>& argv, int timeoutMs) {
  std::vector<std::string> command = In(ns);
  command.insert(command.end(), argv.begin(), argv.end());
  return RunCommand(command, timeoutMs);
}

SimulatedLan::SimulatedLan(int machines) {
  bridgeNs_ = Add("lan");
  if (bridgeNs_.empty() || !AddBridge(bridgeNs_, "br0")) return;
  for (int i = 1; i <= machines; ++i) {
    const std::string ns = Add("m" + std::to_string(i));
    if (ns.empty()) return;
    machines_.push_back(ns);
    if (!Plug(bridgeNs_, "br0", "p" + std::to_string(i), ns, "eth0", Address(i) + "/24")) return;
    if (!Ip({"-n", ns, "route", "add", "default", "dev", "eth0"})) return;
  }
}

}  // namespace e2e
