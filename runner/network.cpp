// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "files/printable.h"

int HostingPort(const RunOptions& options) {
  // A port of 0 counts as not given: without --port, DOSBox gets 19900 and any other runner 2342.
  if (options.port) return options.port;
  return options.runner == RunOptions::DosBox ? DosBoxDefaultPort : EngineDefaultPort;
}

int ParseWaitSeconds(const std::string& text) {
  // Five digits are enough for the longest wait, 86400, and keep the sum below from overflowing,
  // as it can reach 99999 at most. Leading zeros count as digits: "00005" gives 5, "000005" gives
  // 0.
  if (text.empty() || text.size() > 5) return 0;
  int seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds >= 1 && seconds <= LongestWaitSeconds ? seconds : 0;
}

// ---- This computer's addresses

bool IsLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> addresses, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test has to come before the family is
    // read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const std::string dotted = DottedQuad(ntohl(in->sin_addr.s_addr));
    // Duplicates are looked for within one list only, which is enough, as an address can belong to
    // just one of the two. The lists stay apart until the end, so loopback goes last whatever the
    // system's order.
    std::vector<std::string>& into = IsLoopback(dotted) ? loopback : addresses;
    if (std::find(into.begin(), into.end(), dotted) == into.end()) into.push_back(dotted);
  }
  freeifaddrs(list);
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  return addresses;
}

// ---- TCP/IP: one hosting computer

bool ResolveIPv4(const std::string& host, uint32_t& address, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (failed != 0 || !result) {
    why = failed ? gai_strerror(failed) : "no IPv4 address";
    return false;
  }
  // The first result is taken, even when a name has several. It is turned into host order because
  // HostingComputer compares addresses as numbers and DottedQuad shifts the first part down from
  // the top byte.
  address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(result);
  return true;
}

std::string DottedQuad(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The strict comparison keeps the first of equal addresses: 7, 3, 3 gives index 1. An empty list
// also gives 0, which is then no valid index, so ChooseTcpHost turns an empty launch away before
// it calls this.
size_t HostingComputer(const std::vector<uint32_t>& addresses) {
  size_t host = 0;
  for (size_t i = 1; i < addresses.size(); ++i)
    if (addresses[i] < addresses[host]) host = i;
  return host;
}

TcpHosting ChooseTcpHost(const std::vector<LaunchRecord::Host>& hosts,
                         const std::function<bool(const std::string&, uint32_t&, std::string&)>& resolve,
                         const std::vector<std::string>& local) {
  TcpHosting hosting;
  if (hosts.empty()) {
    hosting.error = "the TCP/IP launch picked no computers";
    return hosting;
  }
  // Every computer has to resolve before one is chosen, as the one left out might hold the lowest
  // address. The first failure therefore ends the choice with an error, and the addresses gathered
  // so far are not a full list.
  for (const LaunchRecord::Host& host : hosts) {
    uint32_t address = 0;
    std::string why;
    if (!resolve(host.address, address, why)) {
      hosting.error = "cannot find the computer " + Printable(host.name.empty() ? host.address : host.name) +
                      " of KOB.LST at " + Printable(host.address) + ": " + why;
      return hosting;
    }
    // One address is added for each host, in the same order, so one index serves both lists here
    // and in the result.
    hosting.addresses.push_back(address);
  }
  hosting.host = HostingComputer(hosting.addresses);
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!hosts[i].own) continue;
    const std::string dotted = DottedQuad(hosting.addresses[i]);
    // The addresses are compared in resolved form, so an entry that is a host name is checked too;
    // the line then shows the resolved address in brackets. A mismatch only warns, and the chosen
    // host stays.
    if (std::find(local.begin(), local.end(), dotted) == local.end())
      hosting.warning = "KOB.LST gives this computer (" + Printable(hosts[i].name) + ") the address " +
                        Printable(hosts[i].address) + (dotted == hosts[i].address ? "" : " (" + dotted + ")") +
                        ", which is none of its own; the others may not reach it";
  }
  return hosting;
}

// ---- The hosting side's block

std::string GameTitle(const std::string& game) { return game == "DOOM2" ? "DOOM 2" : game; }

std::string HostBlockText(const HostInfo& info) {
  const std::string runnerOption = info.runner == RunOptions::DosBox ? "--dosbox" : "--native";
  std::string kob = "kob " + runnerOption;
  if (!info.engine.empty()) kob += " --engine " + info.engine;
  const std::string port = std::to_string(info.port);

  std::string text = "This computer hosts " + GameTitle(info.game) + " for " + std::to_string(info.players) +
                     " players over " + info.link + ", on " + info.protocol + " port " + port + ".\n";
  std::vector<std::string> reachable;  // addresses other computers can use
  std::string shown;
  for (const std::string& address : info.addresses) {
    shown += (shown.empty() ? "" : ", ") + address + (IsLoopback(address) ? " (this computer only)" : "");
    if (!IsLoopback(address)) reachable.push_back(address);
  }
  text += "Its addresses: " + (shown.empty() ? std::string("none found") : shown) + "\n";
  for (const std::string& line : info.routerLines) text += line + "\n";

  if (info.tcpip) {
    text += "The others start " + kob + ", press F2 and pick the same computers.\n";
  } else {
    std::vector<std::string> commands;
    // The router's outside address: the port only when it is not the
    // runner's default, as the router may have granted another.
    if (!info.publicAddress.empty()) {
      // An outside port of 0 means the router named none, so the inside port is used. With a
      // default of 2342, an outside port of 40000 is typed as ":40000", while 2342 is left out.
      const int outside = info.publicPort ? info.publicPort : info.port;
      commands.push_back(kob + " --peer " + info.publicAddress +
                         (outside != info.defaultPort ? ":" + std::to_string(outside) : "") +
                         "   (from the internet)");
    }
    for (const std::string& address : reachable) commands.push_back(kob + " --peer " + address + ":" + port);
    // With nothing but loopback addresses the block still offers a command, which works for a
    // second player on this same computer.
    if (reachable.empty() && info.publicAddress.empty())
      for (const std::string& address : info.addresses) commands.push_back(kob + " --peer " + address + ":" + port);
    if (info.joinServes)
      commands.push_back(kob + " --join" + (info.port != info.defaultPort ? " --port " + port : "") +
                         "   (on this network)");
    // Both lead-ins are 17 characters wide, so the commands stand under each other.
    for (size_t i = 0; i < commands.size(); ++i)
      text += std::string(i == 0 ? "The others type: " : "             or: ") + commands[i] + "\n";
  }
  text += "They may start before this computer: their kob waits for it.\n";
  return text;
}

// ---- A joining side's wait

namespace {

// Written by the signal handler and read by the loops below, hence this type. It is cleared only
// when a new InterruptCatcher starts, so the asking functions can test it at any point of a wait.
volatile sig_atomic_t stopWaiting = 0;
// A SIGTERM or SIGHUP that came while a question's program ran, passed on
// to it: kob ends by it once the wait has put its line away.
int passedOnDuringWait = 0;

void OnInterrupt(int) { stopWaiting = 1; }

// Ctrl-C ends the wait: while it lasts, SIGINT only sets a flag (and breaks
// a sleep or a poll); the disposition from before comes back afterwards.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    // Both flags are cleared before the handler goes in; clearing them afterwards could wipe out a
    // Ctrl-C that had just come.
    stopWaiting = 0;
    passedOnDuringWait = 0;
    // The flags stay zero, without SA_RESTART, so a blocking call that Ctrl-C breaks returns with
    // EINTR instead of going on.
    struct sigaction catcher {};
    catcher.sa_handler = OnInterrupt;
    sigemptyset(&catcher.sa_mask);
    sigaction(SIGINT, &catcher, &old_);
  }
  ~InterruptCatcher() { sigaction(SIGINT, &old_, nullptr); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction old_ {};
};

using Clock = std::chrono::steady_clock;

int SecondsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

// The waiting line. On a terminal it is drawn a second after the start
// (a host that answers at once gets no line) and redrawn every second with
// the count of seconds, from a thread of its own, as an attempt can take
// several seconds; elsewhere it is written once, when the first attempt
// found no game (Show).
class WaitingLine {
 public:
  WaitingLine(const std::string& what, Clock::time_point start)
      : what_(what), start_(start), terminal_(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)) {
    // The line has its own duplicate of stdout, closed on exec so that the programs asked
    // meanwhile do not inherit it. When the duplicate fails it is -1, and Write then does nothing.
    tty_ = terminal_ >= 0 && isatty(terminal_);
    // The thread uses this object's members, so it starts only once they are all set up, and the
    // object can be neither copied nor moved.
    if (tty_) ticker_ = SignalFreeThread([this] { Tick(); });
  }
  ~WaitingLine() { End(); }
  WaitingLine(const WaitingLine&) = delete;
  WaitingLine& operator=(const WaitingLine&) = delete;

  void Show() {
    // The ticker thread draws as well, so drawn_ and the output are shared under the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drawn_) Draw();
  }

  // Ends the line, when there is one (the cursor goes to the next line).
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // WaitForGame ends the line itself and the destructor calls End again; this return keeps the
      // descriptor from being closed twice.
      if (ended_) return;
      ended_ = true;
    }
    wake_.notify_all();
    // The mutex is already released here: the ticker needs it to wake and leave its loop, so
    // joining with it held would hang. After the join nothing else draws, and the rest runs
    // without the lock.
    if (ticker_.joinable()) ticker_.join();
    if (tty_ && drawn_) {
      Draw();
      Write("\n");
    }
    if (terminal_ >= 0) close(terminal_);
  }

 private:
  void Draw() {
    // The carriage return goes back to the start of the line, and the closing escape sequence
    // clears what an older, longer text left behind.
    if (tty_)
      Write("\rWaiting for " + what_ + " ... " + std::to_string(SecondsSince(start_)) +
            " s (Ctrl-C to stop)\033[K");
    else if (!drawn_)
      Write("Waiting for " + what_ + " ... (Ctrl-C to stop)\n");
    drawn_ = true;
  }
  void Tick() {
    // The wait gives up the mutex while it sleeps. It returns false after a second without an end,
    // which draws the line, and true as soon as ended_ is set, which ends the thread without
    // waiting out the second.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; })) Draw();
  }
  void Write(const std::string& text) {
    if (terminal_ < 0) return;
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(terminal_, text.data() + done, text.size() - done);
      // An interrupted write is tried again and a partial one goes on from where it stopped; on
      // any other failure the rest of the text is dropped, as the line is only for show.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  std::string what_;
  Clock::time_point start_;
  int terminal_;
  bool tty_ = false;
  bool drawn_ = false;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
};

// Sleeps until the time, or until Ctrl-C.
void SleepUntil(Clock::time_point when) {
  while (!stopWaiting && Clock::now() < when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    // A poll of no descriptors is the sleep. At most 100 ms at a time, so a Ctrl-C that lands
    // between the test and the poll is noticed soon; at least 1 ms, as a remainder rounded down to
    // 0 would spin.
    poll(nullptr, 0, static_cast<int>(std::min<long long>(std::max<long long>(left, 1), 100)));
  }
}

}  // namespace

int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask) {
  // WaitingLine writes straight to the descriptor, past stdio's buffer; without the flush, earlier
  // output could appear after the line.
  fflush(stdout);
  // Declared before the line, so it is destroyed after it: Ctrl-C is caught until the line has
  // been put away.
  InterruptCatcher catcher;
  const Clock::time_point start = Clock::now();
  Clock::time_point attempt = start;
  WaitingLine line(what, start);
  Answer answer = ask();
  for (;;) {
    // Tested first because FromEnd answers Stopped for a passed-on signal too, which would
    // otherwise be reported as a Ctrl-C with status 130.
    if (passedOnDuringWait) {
      line.End();
      ProgramEnd end;
      end.passedOn = passedOnDuringWait;
      EndByPassedOnSignal(end);
    }
    // Tested before Yes, so a Ctrl-C during an attempt that succeeds still stops the wait.
    if (answer == Answer::Stopped || stopWaiting) {
      line.End();
      fprintf(stderr, "kob: stopped waiting for %s\n", what.c_str());
      return 130;
    }
    if (answer == Answer::Yes) {
      line.End();
      return 0;
    }
    // Tested after Yes, so an attempt that began in time and succeeded past the bound still
    // counts.
    if (Clock::now() - start >= std::chrono::seconds(seconds)) {
      line.End();
      fprintf(stderr, "kob: %s did not answer in %d s (see --wait)\n", what.c_str(), seconds);
      return 1;
    }
    line.Show();
    // One attempt a second at most; the last one starts before the bound.
    attempt = std::min(attempt + std::chrono::seconds(1), start + std::chrono::seconds(seconds));
    SleepUntil(attempt);
    // Goes back to the top, where the flag ends the wait, instead of asking once more.
    if (stopWaiting) continue;
    // The next second counts from the real start of this attempt, so slow attempts do not leave a
    // backlog of quick ones.
    attempt = Clock::now();
    answer = ask();
  }
}

// ---- How a joining side asks

namespace {

constexpr size_t LongestCapture = 64 * 1024;

// Owns a descriptor and closes it on every way out of a function; a negative one, from a failed
// call, is left alone.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Takes the address and port in host order and stores them in network order, as the socket calls
// need them.
sockaddr_in SocketAddress(uint32_t address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(address);
  return to;
}

// The answer of a program that was asked: Ctrl-C ended it (the terminal
// gives it to the program, which runs in the foreground), or its status.
Answer FromEnd(const ProgramEnd& end, bool yes) {
  if (end.passedOn) passedOnDuringWait = end.passedOn;
  // For a signaled program, code is the signal's number. stopWaiting covers a program that handles
  // Ctrl-C itself and exits with an ordinary status.
  if ((end.signaled && end.code == SIGINT) || stopWaiting || end.passedOn) return Answer::Stopped;
  return yes ? Answer::Yes : Answer::No;
}

}  // namespace

ProgramEnd RunProgramQuietly(const std::vector<std::string>& argv, std::vector<std::string>* lines) {
  ProgramOutput output;
  output.quiet = true;
  size_t kept = 0;
  if (lines) {
    lines->clear();
    output.line = [lines, &kept](const std::string& line) {
      // A line that would pass the bound is left out whole, and a shorter one after it may still
      // fit. The counter is a local held by reference, so this callback must not be used after
      // RunProgram returns.
      if (kept + line.size() > LongestCapture) return;
      kept += line.size();
      lines->push_back(line);
    };
  }
  return RunProgram(argv, &output);
}

Answer AskEngineServer(const std::vector<std::string>& engineAndIwad, const std::string& hostPort) {
  std::vector<std::string> argv = engineAndIwad;
  argv.insert(argv.end(), {"-query", hostPort});
  const ProgramEnd end = RunProgramQuietly(argv);
  return FromEnd(end, end.started && !end.signaled && end.code == 0);
}

Answer AskEngineLocalSearch(const std::vector<std::string>& engineAndIwad, int port) {
  std::vector<std::string> argv = engineAndIwad;
  argv.push_back("-localsearch");
  if (port) argv.insert(argv.end(), {"-port", std::to_string(port)});
  std::vector<std::string> lines;
  const ProgramEnd end = RunProgramQuietly(argv, &lines);
  // The search ends with a line "N server(s) found.".
  bool found = false;
  for (const std::string& line : lines) {
    const size_t digits = line.find_first_not_of(" \t");
    if (digits == std::string::npos) continue;
    // This end is a position in the line and hides the program's end until the loop is over. For "
    // 3 server(s) found." digits is 2 and end is 3. At most four digits are taken, so stoi cannot
    // overflow; a fifth makes the comparison below fail.
    size_t end = digits;
    while (end < line.size() && end - digits < 4 && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == digits || line.compare(end, std::string::npos, " server(s) found.") != 0) continue;
    found = std::stoi(line.substr(digits, end - digits)) > 0;
  }
  return FromEnd(end, end.started && !end.signaled && end.code == 0 && found);
}

namespace {

constexpr size_t IpxHeaderSize = 30;
constexpr int IpxRegistrationSocket = 2;

}  // namespace

std::vector<unsigned char> IpxRegistration() {
  // checksum 0xFFFF, length 30 (big-endian), transport control and packet
  // type 0; destination and source: network 0, node 0, socket 2.
  std::vector<unsigned char> packet(IpxHeaderSize, 0);
  packet[0] = packet[1] = 0xFF;
  packet[3] = IpxHeaderSize;
  // Sockets are two bytes, high byte first: the destination's at 16 and 17, the source's at 28 and
  // 29.
  packet[16] = packet[28] = 0;
  packet[17] = packet[29] = IpxRegistrationSocket;
  return packet;
}

bool IsIpxRegistrationReply(const unsigned char* data, size_t length) {
  // The exact length comes first, as it keeps the reads up to byte 29 within the data.
  if (length != IpxHeaderSize) return false;
  auto word = [data](size_t at) { return (data[at] << 8) | data[at + 1]; };
  return word(0) == 0xFFFF && word(2) == static_cast<int>(IpxHeaderSize) && word(16) == IpxRegistrationSocket &&
         word(28) == IpxRegistrationSocket;
}

IpxTunnelProbe::IpxTunnelProbe(uint32_t server, int port) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The socket stays -1 here and after a failed connect, and Ask then answers No each time.
  if (socket_ < 0) return;
  // Connected: only datagrams from the server's address and port arrive.
  const sockaddr_in to = SocketAddress(server, port);
  if (connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(socket_);
    socket_ = -1;
  }
}

IpxTunnelProbe::~IpxTunnelProbe() {
  if (socket_ >= 0) close(socket_);
}

Answer IpxTunnelProbe::Ask() {
  if (socket_ < 0) return Answer::No;
  const std::vector<unsigned char> packet = IpxRegistration();
  // On a connected UDP socket a send can report that an earlier datagram was refused. That is a No
  // like any other, and the next attempt sends again.
  if (send(socket_, packet.data(), packet.size(), 0) < 0) return stopWaiting ? Answer::Stopped : Answer::No;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  while (!stopWaiting && Clock::now() < until) {
    pollfd ready = {socket_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A timeout and an interrupted poll both go back to the loop's test, which tells the deadline
    // from a Ctrl-C.
    if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    unsigned char reply[IpxHeaderSize + 1];
    // With MSG_TRUNC the datagram's real length comes back even when it is longer than the buffer,
    // so an oversized one fails the length test. A datagram that is no registration reply is
    // passed over until the second is up.
    const ssize_t n = recv(socket_, reply, sizeof reply, MSG_TRUNC);
    if (n < 0) return Answer::No;  // e.g. refused: nothing listens there yet
    if (IsIpxRegistrationReply(reply, static_cast<size_t>(n))) return Answer::Yes;
  }
  return stopWaiting ? Answer::Stopped : Answer::No;
}

Answer AskNullModemServer(uint32_t server, int port) {
  // Non-blocking, so that connect returns at once and the poll below can bound the wait to a
  // second; a blocking connect to a silent host could take far longer.
  const FileDescriptor s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return Answer::No;
  const sockaddr_in to = SocketAddress(server, port);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Answer::Yes;
  if (errno != EINPROGRESS) return stopWaiting ? Answer::Stopped : Answer::No;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  while (!stopWaiting && Clock::now() < until) {
    pollfd ready = {s.get(), POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    // Being writable only means that the attempt is over, whether it worked or not; the socket's
    // pending error tells which, with 0 for a connection made.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? Answer::Yes : Answer::No;
  }
  return stopWaiting ? Answer::Stopped : Answer::No;
}
