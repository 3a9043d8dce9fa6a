// SPDX-License-Identifier: GPL-2.0-or-later
// The description's exchanges over TCP: the host's kob answers on the
// game's port + 1, from a thread of its own, each connection bounded in
// time and only so many at once, so that no slow or endless peer holds it;
// a joiner asks for the description and claims a seat, bounded too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/handle.h"
#include "net/description.h"

class WadShare;

// How long one exchange may take, on either side.
constexpr int DescriptionExchangeMilliseconds = 2000;
// The connections the host serves at once besides the seats it holds.
constexpr size_t MostPendingConnections = 16;

// A seat a joiner holds: its computer's name and the address it came from.
struct HeldSeat {
  std::string name;
  std::string address;  // dotted quad
};

// The host's side. Serves `description` with its TAKEN counted from the
// claims (the host's own seat included, but for a relay's) and RUNNING
// once every seat was taken (for a relay, until the last seat is given
// back), and holds a seat for each claim granted until that connection
// closes. changed is called, from the server's thread, after each claim
// granted and each seat released.
class DescriptionServer {
 public:
  using Changed = std::function<void(int taken, int of, const std::vector<HeldSeat>& seats)>;
  DescriptionServer(const GameDescription& description, Changed changed);
  ~DescriptionServer();  // Stop
  DescriptionServer(const DescriptionServer&) = delete;
  DescriptionServer& operator=(const DescriptionServer&) = delete;

  // Listens on TCP `port` of every IPv4 address of this computer (0: a free
  // port, for the tests) and starts answering; false with the reason in why.
  bool Start(int port, std::string& why);
  int Port() const { return port_; }  // the port it listens on
  // Ends the thread and closes every connection, the seats' too.
  void Stop();
  std::vector<HeldSeat> Seats();
  // Hands each fetch request to `share` (set before Start; null: none is
  // one of this protocol), and tells it whether the game is open to them.
  void ShareFiles(WadShare* share) { share_ = share; }

 private:
  struct Connection;
  // The host's own seat; a relay has none.
  int OwnSeats() const { return description_.relay ? 0 : 1; }
  void Serve();
  void Accept();
  void CloseEnded();  // the connections that ended or ran out of time, their seats released
  void Step(Connection& connection, short events);
  void Answer(Connection& connection, const std::string& request);
  bool Release(Connection& connection);  // true when it held a seat
  void TellShare();                      // under mutex_

  GameDescription description_;
  Changed changed_;
  UniqueFd listener_;
  int port_ = 0;
  UniqueFd wakeRead_, wakeWrite_;
  std::vector<Connection> connections_;  // the server thread's own
  std::mutex mutex_;
  std::vector<HeldSeat> seats_;  // under mutex_
  bool running_ = false;         // under mutex_: every seat was taken once
  std::thread thread_;
  WadShare* share_ = nullptr;
};

// What a joiner's question found.
struct DescribeResult {
  enum Outcome {
    Described,  // a valid description, in description
    Refused,    // nothing listens on the port: no kob that describes its game
    NoAnswer,   // no answer within the bound (the computer may not be up yet)
    Garbled,    // something answered, but no valid description (why)
    Stopped,    // Ctrl-C
  };
  Outcome outcome = NoAnswer;
  GameDescription description;
  std::string why;
};
DescribeResult AskDescription(uint32_t host, int port, int boundMilliseconds = DescriptionExchangeMilliseconds);

// A joiner's claim of a seat: granted, the connection is kept, and the seat
// with it, until Release (or the end of the object, or of kob).
class SeatClaim {
 public:
  enum Outcome { Granted, Full, Failed, Stopped };
  SeatClaim() = default;
  static SeatClaim Ask(uint32_t host, int port, const std::string& name,
                       int boundMilliseconds = DescriptionExchangeMilliseconds);

  Outcome outcome = Failed;
  SeatAnswer answer;
  std::string why;  // Failed: what went wrong
  void Release() { held_.Reset(); }

 private:
  UniqueFd held_;
};
