// SPDX-License-Identifier: GPL-2.0-or-later
#include "netns.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace e2e {

namespace {

// `ip` by its full path: a program started under a cut-down PATH finds it too.
const std::string& IpProgram() {
  // The search runs once, on the first call, and the static keeps its result, so the returned
  // reference stays valid until the program ends.
  static const std::string path = [] {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
      if (access(candidate, X_OK) == 0) return std::string(candidate);
    return std::string("ip");
  }();
  return path;
}

// A file that does not exist or cannot be opened reads as "". The wait loops below rely on this,
// since they poll logs and pid files before the started program has written them.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// For failure messages only: words are separated by one space and nothing is quoted, so {"ip",
// "netns", "add"} gives "ip netns add".
std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// Ends every process left in the namespace, by the pids the kernel lists
// for it, and waits (bounded) until none is left.
void EndProcessesIn(const std::string& ns) {
  // Each round asks for the list again, so a child forked between the listing and the kill is
  // caught by the next one. The pauses add up to 2 seconds at most (40 times 50 ms).
  for (int round = 0; round < 40; ++round) {
    RunResult pids = RunCommand({IpProgram(), "netns", "pids", ns}, 5000);
    std::istringstream in(pids.out);
    bool any = false;
    for (pid_t pid; in >> pid;) {
      // kill() takes 0 and negative numbers as process groups, and 1 is init, so only larger pids
      // may pass; the test program itself is spared too.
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
  // The pid keeps test programs running at the same time apart, the counter keeps sets within one
  // program apart: the second set of process 1234 gets the base "kob1234x2".
  static std::atomic<int> sets{0};
  base_ = "kob" + std::to_string(getpid()) + "x" + std::to_string(++sets);
}

NetNamespaces::~NetNamespaces() {
  // Last made, first removed. The processes must end before the name is deleted: a namespace lives
  // on while a process is in it, and without its name the pids could no longer be listed.
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
    EndProcessesIn(*name);
    RunCommand({IpProgram(), "netns", "delete", *name}, 10000);
  }
}

// Tries the real operations instead of guessing from the system's setup. `why` is written only
// when the answer is false.
bool NetNamespaces::Usable(std::string& why) {
  if (geteuid() != 0) {
    why = "the network namespace tests need root";
    return false;
  }
  const std::string probe = "kob" + std::to_string(getpid()) + "probe";
  RunResult made = RunCommand({IpProgram(), "netns", "add", probe}, 10000);
  if (made.status != 0) {
    why = "`ip netns add` does not work here: " +
          (made.err.empty() ? "exit status " + std::to_string(made.status) : made.err);
    return false;
  }
  RunResult run = RunCommand({IpProgram(), "netns", "exec", probe, "true"}, 10000);
  // Deleted before the result of the exec is looked at, so a failed probe leaves no namespace
  // behind.
  RunCommand({IpProgram(), "netns", "delete", probe}, 10000);
  if (run.status != 0) {
    why = "`ip netns exec` does not work here: " + run.err;
    return false;
  }
  return true;
}

// Runs one `ip` command. Only the first failure is kept, because the ones after it are often mere
// consequences and would hide the cause.
bool NetNamespaces::Ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {IpProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = RunCommand(argv, 10000);
  if (result.status == 0) return true;
  if (failure_.empty()) failure_ = Joined(argv) + ": " + result.err;
  return false;
}

std::string NetNamespaces::Add(const std::string& role) {
  const std::string name = base_ + "-" + role;
  if (!Ip({"netns", "add", name})) return "";
  // Noted before the loopback is brought up: should that step fail, the destructor still deletes
  // the namespace.
  names_.push_back(name);
  if (!Ip({"-n", name, "link", "set", "lo", "up"})) return "";
  return name;
}

// A new bridge is down as well and forwards nothing until it is set up.
bool NetNamespaces::AddBridge(const std::string& ns, const std::string& bridge) {
  return Ip({"-n", ns, "link", "add", bridge, "type", "bridge"}) && Ip({"-n", ns, "link", "set", bridge, "up"});
}

// Lays one cable: `port` is the end on the bridge, `device` the end in `ns`. An empty address
// leaves the device without one. The kernel allows at most 15 characters in a device name, so
// callers keep these short.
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

// The words to put before a command so that it runs in the namespace; callers append the program
// and its arguments.
std::vector<std::string> NetNamespaces::In(const std::string& ns) { return {IpProgram(), "netns", "exec", ns}; }

RunResult NetNamespaces::RunIn(const std::string& ns, const std::vector<std::string>& argv, int timeoutMs) {
  std::vector<std::string> command = In(ns);
  command.insert(command.end(), argv.begin(), argv.end());
  return RunCommand(command, timeoutMs);
}

InNamespace::InNamespace(const std::string& ns, const std::vector<std::string>& command) {
  char pattern[] = "/tmp/kob-in-namespace-XXXXXX";
  // mkstemp writes the real name over the X's, so the pattern is a writable array and log_ is
  // copied from it only afterwards.
  const int log = mkstemp(pattern);
  log_ = pattern;
  std::vector<std::string> argv = NetNamespaces::In(ns);
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which must not change from here to the exec. All
  // of this is built before the fork, so the child has nothing left to allocate.
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // _exit, not exit: the child must not flush the parent's buffered output a second time or run
    // its exit handlers.
    if (log < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    execv(args[0], args.data());  // ip netns exec becomes the program: the pid stays
    _exit(127);
  }
  // Only the parent's copy is closed; the program goes on writing through its own, and Output()
  // reads the file by name, even while the program runs.
  if (log >= 0) close(log);
}

InNamespace::~InNamespace() {
  Stop();
  unlink(log_.c_str());
}

// May be called again: once the program is reaped pid_ is 0 and the stored status is returned. A
// failed fork leaves pid_ at -1 and takes the same way out, so kill() never gets -1, which would
// mean every process.
int InNamespace::Stop() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  int status = 0;
  // 200 rounds of 25 ms give the program about 5 seconds to end after SIGTERM.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      // Only a program that exits by itself yields its exit status. One that dies of the signal,
      // having no handler for it, counts as -1, just like one that had to be killed.
      return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(25 * 1000);
  }
  kill(pid_, SIGKILL);
  // This wait may block without a limit on rounds, since SIGKILL can be neither caught nor
  // ignored.
  waitpid(pid_, &status, 0);
  pid_ = 0;
  return status_ = -1;
}

std::string InNamespace::Output() const { return ReadText(log_); }

// Machines count from 1: machine 2 is the namespace with role "m2", on bridge port "p2", and
// stands at machines_[1]. The first step that fails ends the construction and leaves the rest
// unmade.
SimulatedLan::SimulatedLan(int machines, bool defaultRoute) {
  bridgeNs_ = Add("lan");
  if (bridgeNs_.empty() || !AddBridge(bridgeNs_, "br0")) return;
  for (int i = 1; i <= machines; ++i) {
    const std::string ns = Add("m" + std::to_string(i));
    if (ns.empty()) return;
    machines_.push_back(ns);
    if (!Plug(bridgeNs_, "br0", "p" + std::to_string(i), ns, "eth0", Address(i) + "/24")) return;
    // The route names a device and no gateway, so every address outside the /24 is looked for
    // directly on this LAN instead of being refused as unreachable.
    if (defaultRoute && !Ip({"-n", ns, "route", "add", "default", "dev", "eth0"})) return;
  }
}

SimulatedLan::~SimulatedLan() {
  // The programs in the bridge's namespace end with it; their directories
  // go now.
  for (const std::string& dir : delayDirs_) std::filesystem::remove_all(dir);
}

// Names the first program that is missing, so a caller can say what to install before it tries
// DelayLink.
bool SimulatedLan::CanDelayLinks(std::string& why) {
  for (const char* program : {"/usr/bin/vde_switch", "/usr/bin/wirefilter"}) {
    if (access(program, X_OK) != 0) {
      why = std::string(program) + " is not installed (Debian vde-switch and vde-wirefilter)";
      return false;
    }
  }
  return true;
}

// Puts a detour into the cable of machine i. For machine 1, port p1 leaves br0 for a bridge of its
// own, dl1; frames then pass tap da1, the switch, wirefilter and tap db1 to reach br0, and come
// back the same way.
bool SimulatedLan::DelayLink(int i, int delayMs, int jitterMs) {
  const std::string n = std::to_string(i), port = "p" + n, bridge = "dl" + n, inner = "da" + n, outer = "db" + n;
  char pattern[] = "/tmp/kob-delay-XXXXXX";
  if (!mkdtemp(pattern)) {
    Fail("mkdtemp for the delay of machine " + n + ": " + strerror(errno));
    return false;
  }
  const std::string dir = pattern;
  // Noted at once, so the destructor removes the directory whichever later step fails.
  delayDirs_.push_back(dir);
  const std::string& ns = bridgeNs_;
  if (!Ip({"-n", ns, "tuntap", "add", "dev", inner, "mode", "tap"}) ||
      !Ip({"-n", ns, "tuntap", "add", "dev", outer, "mode", "tap"}) || !AddBridge(ns, bridge) ||
      !Ip({"-n", ns, "link", "set", port, "master", bridge}) ||
      !Ip({"-n", ns, "link", "set", inner, "master", bridge}) ||
      !Ip({"-n", ns, "link", "set", outer, "master", "br0"}) || !Ip({"-n", ns, "link", "set", inner, "up"}) ||
      !Ip({"-n", ns, "link", "set", outer, "up"}))
    return false;
  // Each detaches from the shell that started it and lives in the bridge's
  // namespace until the namespace's processes are ended. wirefilter reads
  // its standard input as commands: a sleep that never ends holds it open.
  const std::string delay = std::to_string(delayMs) + "+" + std::to_string(jitterMs);
  // The && matters: wirefilter connects to the switch's socket, which must be there first. Both
  // send their output to logs, so neither keeps the shell's own output open. A delay of 20 with a
  // jitter of 5 is passed as "-d 20+5".
  const std::string script = "vde_switch --daemon --hub --tap " + inner + " --sock " + dir + "/switch </dev/null >" +
                             dir + "/switch.log 2>&1 && setsid -f sh -c 'sleep infinity | wirefilter -v " + dir +
                             "/switch:tap://" + outer + " -d " + delay + "' </dev/null >" + dir +
                             "/wirefilter.log 2>&1";
  const RunResult started = RunIn(ns, {"/bin/sh", "-c", script});
  if (started.status != 0) {
    Fail("the delay of machine " + n + ": " + started.err + ReadText(dir + "/switch.log"));
    return false;
  }
  // Ready once both taps carry: each has its program attached.
  for (int round = 0; round < 200; ++round) {
    // A tap shows LOWER_UP only while a program holds it open. With -o each link is one line, and
    // the colons around the name keep "da1" from matching "da10".
    const RunResult links = RunIn(ns, {IpProgram(), "-o", "link", "show"});
    std::istringstream lines(links.out);
    int carrying = 0;
    for (std::string line; std::getline(lines, line);)
      for (const std::string& tap : {inner, outer})
        if (line.find(": " + tap + ":") != std::string::npos && line.find("LOWER_UP") != std::string::npos) ++carrying;
    if (carrying == 2) return true;
    usleep(25 * 1000);
  }
  Fail("the delay of machine " + n + " did not come up: " + ReadText(dir + "/switch.log") +
       ReadText(dir + "/wirefilter.log"));
  return false;
}

}  // namespace e2e

namespace e2e {

namespace {

// The router's own tables: masquerading of the LAN, and the chains
// miniupnpd fills (named in its configuration below).
const char* const RouterTables =
    "table ip kobnat {\n"
    "  chain postrouting { type nat hook postrouting priority 100; oifname \"wan0\" masquerade; }\n"
    "}\n"
    "table inet kobupnp {\n"
    "  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }\n"
    "  chain miniupnpd { }\n"
    "  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }\n"
    "  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }\n"
    "  chain prerouting_miniupnpd { }\n"
    "  chain postrouting_miniupnpd { }\n"
    "}\n";

// Works for direct children only. When the child has ended, this call also reaps it; its status is
// then gone, and a later waitpid for it fails at once instead of blocking.
bool Alive(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

// The router stands between two networks, wan0 towards the internet namespace and lan0 towards the
// host. Only the host gets a default route: the internet side knows no way to 192.168.7.x, so
// replies depend on masquerading and connections from outside need a forwarded port.
HomeRouter::HomeRouter() {
  char pattern[] = "/tmp/kob-router-XXXXXX";
  // dir_ stays empty when no directory could be made; the destructor checks for that before it
  // removes anything.
  if (mkdtemp(pattern)) dir_ = pattern;
  router_ = Add("router");
  internet_ = Add("internet");
  host_ = Add("host");
  if (!Ready()) return;
  // Each cable is made in the router's namespace with its other end sent
  // straight into the neighbour's.
  if (!Ip({"-n", router_, "link", "add", "wan0", "type", "veth", "peer", "name", "eth0", "netns", internet_}) ||
      !Ip({"-n", router_, "link", "add", "lan0", "type", "veth", "peer", "name", "eth0", "netns", host_}) ||
      !Ip({"-n", router_, "addr", "add", std::string(OutsideAddress) + "/24", "dev", "wan0"}) ||
      !Ip({"-n", router_, "addr", "add", "192.168.7.1/24", "dev", "lan0"}) ||
      !Ip({"-n", internet_, "addr", "add", std::string(InternetAddress) + "/24", "dev", "eth0"}) ||
      !Ip({"-n", host_, "addr", "add", std::string(HostAddress) + "/24", "dev", "eth0"}))
    return;
  for (const auto& [ns, device] : {std::pair{router_, "wan0"}, {router_, "lan0"}, {internet_, "eth0"}, {host_, "eth0"}})
    if (!Ip({"-n", ns, "link", "set", device, "up"})) return;
  // Must follow the address and the link coming up: the kernel refuses a gateway it cannot yet
  // reach through a device.
  if (!Ip({"-n", host_, "route", "add", "default", "via", "192.168.7.1"})) return;

  // Forwarding is a setting of each namespace. Without it the router would drop whatever arrives
  // on one side for the other.
  RunResult forward = RunIn(router_, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
  if (forward.status != 0) {
    Fail("sysctl net.ipv4.ip_forward=1 in the router: " + forward.err);
    return;
  }
  const std::string tables = dir_ + "/router.nft";
  std::ofstream(tables) << RouterTables;
  // Loaded here, ahead of any StartMiniupnpd, because the daemon is configured to put its rules
  // into these chains.
  RunResult nft = RunIn(router_, {"nft", "-f", tables});
  if (nft.status != 0) Fail("nft -f router.nft in the router: " + nft.err + nft.out);
}

// The daemons end first, as their logs and pid file are in dir_. The error_code form of remove_all
// reports instead of throwing, which a destructor must not do.
HomeRouter::~HomeRouter() {
  StopMiniupnpd();
  StopFakeRouter();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool HomeRouter::StartMiniupnpd(bool upnp, bool natpmp, bool secure) {
  if (!Ready()) return false;
  const std::string config = dir_ + "/miniupnpd.conf", pidFile = dir_ + "/miniupnpd.pid", log = dir_ + "/miniupnpd.log";
  // Port 0 lets the daemon pick its own HTTP port. The first matching rule decides: a LAN machine
  // may map ports from 1024 up, while a request for outside port 80 falls through to the deny
  // line.
  std::ofstream(config) << "ext_ifname=wan0\n"
                           "listening_ip=lan0\n"
                           "port=0\n"
                        << "enable_upnp=" << (upnp ? "yes" : "no") << "\n"
                        << "enable_natpmp=" << (natpmp ? "yes" : "no") << "\n"
                        << "secure_mode=" << (secure ? "yes" : "no") << "\n"
                        << "system_uptime=yes\n"
                           "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07d\n"
                           "upnp_table_name=kobupnp\n"
                           "upnp_nat_table_name=kobupnp\n"
                           "upnp_forward_chain=miniupnpd\n"
                           "upnp_nat_chain=prerouting_miniupnpd\n"
                           "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                           "allow 1024-65535 192.168.7.0/24 1024-65535\n"
                           "deny 0-65535 0.0.0.0/0 0-65535\n";
  // ip netns exec becomes miniupnpd: the pid stays.
  const char* const ready = natpmp ? "Listening for NAT-PMP" : "HTTP listening on port";
  // With NAT-PMP on, the line to wait for is the one about NAT-PMP; with UPnP alone, it is the one
  // about HTTP.
  miniupnpd_ = StartInRouter(
      {IpProgram(), "netns", "exec", router_, "miniupnpd", "-d", "-f", config, "-P", pidFile}, log,
      // Listening on every service it was given, and its pid file written.
      [&] { return ReadText(log).find(ready) != std::string::npos && !ReadText(pidFile).empty(); }, "miniupnpd");
  return miniupnpd_ > 0;
}

// Returns the pid once ready() holds. Otherwise the failure is recorded with the log's text, the
// child is gone and the result is 0, so callers have nothing to clean up. argv is taken by value
// because the argument pointers lead into it.
pid_t HomeRouter::StartInRouter(std::vector<std::string> argv, const std::string& log,
                                const std::function<bool()>& ready, const std::string& what) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // O_CLOEXEC closes this descriptor at the exec; the copies made by dup2 do not inherit the
    // flag and stay open as the program's output.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) {
    Fail(std::string("fork: ") + strerror(errno));
    return 0;
  }
  // Up to 10 seconds (400 times 25 ms), cut short when the program ends before it is ready.
  for (int i = 0; i < 400; ++i) {
    if (ready()) return pid;
    if (!Alive(pid)) break;
    usleep(25 * 1000);
  }
  Fail(what + " did not start: " + ReadText(log));
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
  return 0;
}

void HomeRouter::StopMiniupnpd() {
  if (miniupnpd_ <= 0) return;
  pid_t pid = 0;
  std::ifstream(dir_ + "/miniupnpd.pid") >> pid;
  if (pid != miniupnpd_) pid = miniupnpd_;  // not written yet: the one started
  kill(pid, SIGTERM);
  // About 5 seconds to end on SIGTERM; after that it is killed.
  for (int i = 0; i < 200 && Alive(miniupnpd_); ++i) usleep(25 * 1000);
  if (Alive(miniupnpd_)) kill(miniupnpd_, SIGKILL);
  int status;
  // Collects a killed daemon. If Alive has already reaped it, this returns at once with an error,
  // which is of no matter here.
  waitpid(miniupnpd_, &status, 0);
  miniupnpd_ = 0;
}

bool HomeRouter::StartFakeRouter(const std::vector<std::string>& options) {
  if (!Ready()) return false;
  const std::string state = dir_ + "/fake", out = dir_ + "/fake.out";
  // An existing directory is no error, so a second start keeps the state files of the first.
  std::filesystem::create_directory(state);
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv = {
      IpProgram(), "netns",       "exec",    router_, python, KOB_E2E_DIR "/fake_router.py",
      "--lan",     "192.168.7.1", "--state", state};
  // The caller's options come after the fixed ones.
  argv.insert(argv.end(), options.begin(), options.end());
  // ip netns exec becomes python: the pid stays.
  fake_ = StartInRouter(
      argv, out, [&] { return ReadText(out).find("ready") != std::string::npos; }, "the fake router");
  return fake_ > 0;
}

void HomeRouter::StopFakeRouter() {
  if (fake_ <= 0) return;
  // Killed outright, with no chance to tidy up: its mappings and events can still be read until
  // dir_ is removed.
  kill(fake_, SIGKILL);
  int status;
  waitpid(fake_, &status, 0);
  fake_ = 0;
}

// One entry per non-empty line; none when the file has not been written.
std::vector<std::string> HomeRouter::FakeMappings() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(dir_ + "/fake/mappings"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string HomeRouter::FakeEvents() const { return ReadText(dir_ + "/fake/events"); }

std::string HomeRouter::MiniupnpdLog() const { return ReadText(dir_ + "/miniupnpd.log"); }

// Reads the rules the kernel really holds, not what the daemon says it did. Only lines with "dnat"
// count, which leaves out the table and chain headers and the braces; the indentation is cut off.
std::vector<std::string> HomeRouter::Forwards() {
  std::vector<std::string> rules;
  RunResult chain = RunIn(router_, {"nft", "list", "chain", "inet", "kobupnp", "prerouting_miniupnpd"});
  std::istringstream lines(chain.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("dnat") != std::string::npos) rules.push_back(line.substr(line.find_first_not_of(" \t")));
  return rules;
}

// Asks as a machine on the LAN would, from the host's namespace. The longer limit leaves time for
// upnpc to search for the router first.
std::vector<std::string> HomeRouter::UpnpMappings() {
  std::vector<std::string> mappings;
  RunResult list = RunIn(host_, {"upnpc", "-l"}, 20000);
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find_first_not_of(' ');
    // Both tests are needed: the heading of upnpc's table contains "->" too, but starts with a
    // letter, while a mapping starts with its index. The cast is there because isdigit is
    // undefined for negative char values.
    if (at != std::string::npos && isdigit(static_cast<unsigned char>(line[at])) &&
        line.find("->") != std::string::npos)
      mappings.push_back(line);
  }
  return mappings;
}

}  // namespace e2e

namespace e2e {

// `homes` gives the number of machines in each home: {1, 2} makes two routers, the first with one
// machine behind it and the second with two. Every router has wan0 on the shared bridge and lan0
// on its home's own bridge.
TwoHomesAndAServer::TwoHomesAndAServer(const std::vector<int>& homes) {
  const std::string internet = Add("net");
  server_ = Add("server");
  if (!Ready() || !AddBridge(internet, "br0") ||
      !Plug(internet, "br0", "ps", server_, "eth0", std::string(ServerAddress) + "/24"))
    return;
  for (size_t r = 0; r < homes.size(); ++r) {
    const int router = static_cast<int>(r);
    const std::string name = "r" + std::to_string(r);
    const std::string routerNs = Add("router" + std::to_string(r)), homeNet = Add("home" + std::to_string(r));
    if (!Ready() || !AddBridge(homeNet, "br0") ||
        !Plug(internet, "br0", "p" + name, routerNs, "wan0", RouterAddress(router) + "/24") ||
        !Plug(homeNet, "br0", "pr", routerNs, "lan0", HomeAddress(router, 0) + "/24"))
      return;
    const RunResult forward = RunIn(routerNs, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
    // The server gets no route to the home networks, so its replies reach a machine only because
    // the router puts its own address on what leaves by wan0.
    const RunResult nat = RunIn(routerNs, {"nft",
                                           "add table ip kobnat; add chain ip kobnat postrouting "
                                           "{ type nat hook postrouting priority 100; }; "
                                           "add rule ip kobnat postrouting oifname wan0 masquerade"});
    if (forward.status != 0 || nat.status != 0) {
      Fail("the router's forwarding and masquerading: " + forward.err + nat.err);
      return;
    }
    // Added only once the router works, so homes_.back() below is the home being built and its
    // index equals the router's.
    homes_.emplace_back();
    // Counts from 1, as address 0 of each home belongs to its router.
    for (int i = 1; i <= homes[r]; ++i) {
      const std::string ns = Add("home" + std::to_string(r) + "m" + std::to_string(i));
      if (ns.empty() || !Plug(homeNet, "br0", "p" + std::to_string(i), ns, "eth0", HomeAddress(router, i) + "/24") ||
          !Ip({"-n", ns, "route", "add", "default", "via", HomeAddress(router, 0)}))
        return;
      // Only machines that are plugged in and have their route are listed.
      homes_.back().push_back(ns);
    }
  }
}

}  // namespace e2e
