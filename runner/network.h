// SPDX-License-Identifier: GPL-2.0-or-later
// What the runners do around a network game: the hosting side says how to
// join it, a joining side waits until the host answers, and a TCP/IP game
// agrees on one hosting computer whatever each player's KOB.LST order.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/runner.h"

// The native engines' own UDP port.
constexpr int EngineDefaultPort = 2342;
// The port of DOSBox's IPX tunnel and null-modem link when --port and --peer
// name none. DOSBox's own defaults (213, 23) are below 1024, which only root
// may open.
constexpr int DosBoxDefaultPort = 19900;
constexpr int LongestWaitSeconds = 86400;

// The hosting side's port: --port, else the runner's default.
int HostingPort(const RunOptions& options);

// --wait's value: a whole number of seconds, 1 to LongestWaitSeconds, in
// decimal digits only; 0 when it is not one.
int ParseWaitSeconds(const std::string& text);

// A thread that takes no signal: those sent to kob stay with the thread that
// starts and waits for the programs, which wakes on them.
template <typename Body>
std::thread SignalFreeThread(Body&& body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread(std::forward<Body>(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

// ---- This computer's addresses

// This computer's IPv4 addresses, dotted, of the interfaces that are up:
// the others first in the system's order, loopback last; no address twice.
std::vector<std::string> LocalIPv4Addresses();
bool IsLoopback(const std::string& dotted);

// ---- TCP/IP: one hosting computer

// A host name or dotted quad resolved to one IPv4 address (host order);
// false with the resolver's reason in why.
bool ResolveIPv4(const std::string& host, uint32_t& address, std::string& why);
std::string DottedQuad(uint32_t address);

// The hosting computer of a TCP/IP game: of the picked computers' IPv4
// addresses (host order), the numerically lowest; of equal ones the first.
size_t HostingComputer(const std::vector<uint32_t>& addresses);

// The picked computers of a TCP/IP launch with their resolved addresses
// and the one that hosts; or why there is none.
struct TcpHosting {
  std::string error;               // non-empty: the one line that says why nothing starts
  std::vector<uint32_t> addresses;  // of launch.hosts, in that order
  size_t host = 0;                 // index into launch.hosts
  std::string warning;             // non-empty: KOB.LST's address for this computer is none of its own
};
// resolve: ResolveIPv4 in kob; tests give a table. local: this computer's
// addresses (LocalIPv4Addresses).
TcpHosting ChooseTcpHost(const std::vector<LaunchRecord::Host>& hosts,
                         const std::function<bool(const std::string&, uint32_t&, std::string&)>& resolve,
                         const std::vector<std::string>& local);

// ---- The hosting side's block

// Everything the block says, measured before the game starts.
struct HostInfo {
  std::string game;      // as the launch records it: DOOM, DOOM2, HERETIC, HEXEN
  int players = 2;
  std::string link;      // "IPX", "the serial link", "TCP/IP" ...
  RunOptions::Runner runner = RunOptions::Native;
  std::string engine;    // the --engine word the others give; "" for the default family
  const char* protocol = "UDP";  // "UDP" or "TCP"
  int port = EngineDefaultPort;
  int defaultPort = EngineDefaultPort;  // the runner's default, which the others need not type
  bool tcpip = false;    // the others start from their own KOB.LST, not with --peer
  bool joinServes = false;              // --join finds this game on the local network
  std::vector<std::string> addresses;   // this computer's IPv4 addresses, loopback last
  // A router's mapping of the port, when one was asked for: the outside
  // address and port the router reported ("" and 0 when none), and the
  // lines that say how it went (each without its line end).
  std::string publicAddress;
  int publicPort = 0;
  std::vector<std::string> routerLines;
};

// The block printed before the engine or DOSBox starts, each line ending in
// "\n". A pure function of info: it prints nothing it is not given.
std::string HostBlockText(const HostInfo& info);

// The game's name as players know it ("DOOM 2" for DOOM2).
std::string GameTitle(const std::string& game);

// ---- A joining side's wait

enum class Answer { Yes, No, Stopped };

// Asks `ask` until it answers Yes, for at most `seconds` (an attempt under
// way at the bound is let finish), showing "Waiting for WHAT ... N s
// (Ctrl-C to stop)" on one line of the terminal, with the count of seconds
// going up; what is e.g. "the game at 10.0.0.1:2342". The first attempt
// comes at once; a game that answers within a second gets no line. Returns
// 0 when the game answered, 1 past the bound (one line on stderr says so),
// 130 when Ctrl-C ended the wait.
int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask);

// How a joining side asks.
// The native engine's own query (`-query HOST:PORT`), its output kept quiet:
// exit 0 when a server answered.
Answer AskEngineServer(const std::vector<std::string>& engineAndIwad, const std::string& hostPort);
// The engine's search of the local network (`-localsearch`, `-port N` when
// given): Yes when it lists at least one server.
Answer AskEngineLocalSearch(const std::vector<std::string>& engineAndIwad, int port);
// DOSBox's IPX tunnel server: it answers a registration packet with one of
// its own. One socket for the whole wait, so the server counts one client.
class IpxTunnelProbe {
 public:
  IpxTunnelProbe(uint32_t server, int port);
  ~IpxTunnelProbe();
  IpxTunnelProbe(const IpxTunnelProbe&) = delete;
  IpxTunnelProbe& operator=(const IpxTunnelProbe&) = delete;
  Answer Ask();  // sends one registration and waits about a second for the reply

 private:
  int socket_ = -1;
};
// Whether a reply is the tunnel server's answer to a registration: 30
// bytes, checksum 0xFFFF, length 30, both sockets 2.
bool IsIpxRegistrationReply(const unsigned char* data, size_t length);
// The registration packet (30 bytes).
std::vector<unsigned char> IpxRegistration();
// DOSBox's null-modem server takes a TCP connection (closed again at once);
// Yes when it did, within about a second.
Answer AskNullModemServer(uint32_t server, int port);

// Runs the program as RunProgram does, with its output (stdout and stderr)
// kept out of the terminal; lines (when not null) receives its lines, up to
// 64 KiB of them.
ProgramEnd RunProgramQuietly(const std::vector<std::string>& argv, std::vector<std::string>* lines = nullptr);
