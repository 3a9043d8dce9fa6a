// SPDX-License-Identifier: GPL-2.0-or-later
// The description's exchanges over TCP: the host's kob answers on the
// game's port + 1, from a thread of its own, each connection bounded in
// time and only so many at once, so that no slow or endless peer holds it;
// a joiner asks for the description and claims a seat, bounded too.
#pragma once

#include <atomic>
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
// The connections the host serves at once besides the seats it holds, in
// all and from one address; and the listener's queue for a burst.
constexpr size_t MostPendingConnections = 64;
constexpr size_t MostPendingPerAddress = 8;
constexpr int ListenQueue = 128;
// The seat's line: TCP keepalive after 2 s of quiet, a probe each second,
// 3 unanswered ones and the line is gone; data unacknowledged for 5 s ends
// it too. Each end learns within about 5 s that the other went, also when
// no FIN or RST ever comes.
constexpr int LineIdleSeconds = 2;
constexpr int LineProbeSeconds = 1;
constexpr int LineProbes = 3;
constexpr int LineUserTimeoutMilliseconds = 5000;
// Sets those on a connection's socket; false when the system refused one.
bool KeepLineAlive(int fd);

// The seat rules, as the host's server keeps them.
//
//  1. A seat is granted to a claim while TAKEN (the host's own seat
//     included, none for a relay) is below PLAYERS and the game has not
//     begun; else FULL. A claim that is no host word gets nothing and is
//     closed.
//  2. A seat lives while its connection (its line) does: closed by the
//     joiner, reset, or silent to TCP keepalive (about 5 s, see above), it
//     is given back. The joiner never sends on its line; a byte it sends
//     ends the seat too.
//  3. The engine's count (SetEngineStatus: the players that the host's
//     engine, or the relay's server, has, the host's own included) confirms
//     seats: the oldest seats held, by the order of their claims, as many as
//     the count has players besides the host's own. The others are
//     unconfirmed; untold or down, the count confirms none. When the count
//     goes down, the seats confirmed last are unconfirmed again, their
//     bound starting anew.
//  4. An address holds at most SeatRules::unconfirmedPerAddress unconfirmed
//     seats; a further claim from it is answered BUSY (to DESCRIBE+CLAIM;
//     to an older kob's CLAIM, FULL), to be asked again within the wait.
//     Confirmed seats have no bound per address, so players behind one
//     router take their seats one after another.
//  5. An unconfirmed seat held longer than SeatRules::unconfirmedMilliseconds
//     (its holder's wait plus the game's start; 0: no bound, for DOSBox,
//     whose games nothing counts) is given back, oldest first, and closed.
//     So with DOSBox a stranger still holds one seat for each address it
//     has, for as long as its lines answer keepalive.
//  6. The game has begun (RUNNING 1, and BEGUN on every seat's line that
//     speaks LINE 1) once the count reaches PLAYERS; never from claims. It
//     stays begun until ServerRestarted, which tells RESTART on every such
//     line and closes every seat.
//  7. Every seat given back calls `changed`, with the seat and why.
// The connections, besides the seats:
//  8. Each has DescriptionExchangeMilliseconds for its request and answer.
//  9. At most MostPendingPerAddress from one address and
//     MostPendingConnections in all: past either, the oldest connection
//     that has sent no whole request (of that address, then of all) is
//     closed for the newcomer, or the newcomer when every other has. A
//     held seat is never closed for a newcomer.

// What the server keeps to: 0 in both leaves every seat to its line alone
// (rules 4 and 5 off), as a server of no engine count has it.
struct SeatRules {
  int unconfirmedMilliseconds = 0;
  int unconfirmedPerAddress = 0;
};

// A seat a joiner holds: its computer's name and the address it came from.
struct HeldSeat {
  std::string name;
  std::string address;     // dotted quad
  uint64_t id = 0;         // the claim's number, unique for the server's life: two seats of one name stay two
  bool confirmed = false;  // the engine's count has it (rule 3)
  bool operator==(const HeldSeat&) const = default;
};

// A seat given back, and why.
struct GoneSeat {
  enum Why {
    Left,       // its joiner closed the line
    LineGone,   // the line broke or stopped answering (rule 2)
    GivenBack,  // unconfirmed past its bound (rule 5)
    Restarted,  // ServerRestarted closed it
  };
  HeldSeat seat;
  Why why = Left;
};

// What changed, as `changed` is told: the counts, the seats held now
// (oldest first), the seats that came and went since the last call, each
// once, and whether the game has begun (begunNow: it began with this call).
struct SeatChange {
  int taken = 0;
  int of = 0;
  std::vector<HeldSeat> seats;
  std::vector<HeldSeat> came;
  std::vector<GoneSeat> went;
  bool begun = false;
  bool begunNow = false;
};

// The host's side. Serves `description` with TAKEN counted from the seats
// held (the host's own seat included, but for a relay's), RUNNING, ENGINEUP
// and INGAME from the engine's count, and LINE 1; keeps the seat rules
// above. changed is called from the server's thread after each claim
// granted, and after seats went or the game began (once for all that
// happened at once).
//
// A runner uses it so: construct with the rules (its wait plus the game's
// start as the bound, one unconfirmed seat an address; a DOSBox game 0 as
// the bound), Start, call SetEngineStatus after each question to its own
// engine or server, ServerRestarted when a relay's server ended or was
// started afresh, Stop (or the end of the object) at the end.
class DescriptionServer {
 public:
  using Changed = std::function<void(const SeatChange& change)>;
  DescriptionServer(const GameDescription& description, Changed changed, SeatRules rules = {});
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

  // From any thread: what the last question to the engine (or the relay's
  // server) found: whether it answered, and how many players it has, the
  // host's own included (0 to PLAYERS). The seats are weighed anew at once.
  void SetEngineStatus(bool up, int players);
  // From any thread: the relay's server ended or was started afresh. Every
  // seat's line that speaks LINE 1 is told RESTART, every seat is closed,
  // the game is no longer begun and the engine's status is untold again.
  void ServerRestarted();
  // Hands each fetch request to `share` (set before Start; null: none is
  // one of this protocol), and tells it whether the game has a free seat
  // and has not begun.
  void ShareFiles(WadShare* share) { share_ = share; }

 private:
  struct Connection;
  struct Orders {
    bool told = false;  // a status came
    bool up = false;
    int players = 0;
    bool restart = false;
  };
  // The host's own seat; a relay has none.
  int OwnSeats() const { return description_.relay ? 0 : 1; }
  void Wake();
  void Serve();
  void TakeOrders();
  void AcceptWaiting();
  void MakeRoom(const std::string& address);
  void CloseEnded();       // the connections that ended or ran out of time, their seats given back
  void GiveBackOverdue();  // rule 5
  void Weigh();            // rules 3 and 6
  void Restart();
  void Tell();                      // changed, when something changed
  std::vector<HeldSeat> Publish();  // the seats' copy for Seats
  void Step(Connection& connection, short events);
  void Flush(Connection& connection);
  void Answer(Connection& connection, const std::string& request);
  bool HoldsUnconfirmedSeat(const std::string& address) const;
  int Held() const;

  GameDescription description_;
  Changed changed_;
  SeatRules rules_;
  UniqueFd listener_;
  int port_ = 0;
  UniqueFd wakeRead_, wakeWrite_;
  std::atomic<bool> stopping_{false};
  // The server thread's own:
  std::vector<Connection> connections_;
  uint64_t lastId_ = 0;
  bool begun_ = false;
  GameDescription::EngineStatus engine_ = GameDescription::Untold;
  int inGame_ = 0;
  std::chrono::steady_clock::time_point listenAgain_;  // out of descriptors: a pause
  SeatChange change_;                                  // gathering what changed
  bool changedNow_ = false;
  std::mutex mutex_;
  std::vector<HeldSeat> seats_;  // under mutex_: the copy for Seats
  Orders orders_;                // under mutex_
  std::thread thread_;
  WadShare* share_ = nullptr;
};

// What a joiner's question found.
struct DescribeResult {
  enum Outcome {
    Described,  // a valid description, in description
    Refused,    // nothing listens on the port: no kob that describes its game
    NoAnswer,   // no connection within the bound (the computer may not be up yet)
    TimedOut,   // connected, but no whole answer within the bound (the host busy): ask again
    Garbled,    // something answered, but no valid description (why)
    Stopped,    // Ctrl-C
  };
  Outcome outcome = NoAnswer;
  GameDescription description;
  std::string why;
};
DescribeResult AskDescription(uint32_t host, int port, int boundMilliseconds = DescriptionExchangeMilliseconds);
// Asks again while the question finds no answer or times out, each time
// within DescriptionExchangeMilliseconds, until waitMilliseconds have
// passed; the last result, and in asked how often it asked.
DescribeResult AskDescriptionWithin(uint32_t host, int port, int waitMilliseconds, int* asked = nullptr);

struct SeatTaking;

// A joiner's claim of a seat: granted, the connection is kept, and the seat
// with it, until Release (or the end of the object, or of kob). The kept
// connection is the seat's line (TCP keepalive on it): the runner polls
// LineFd for POLLIN (and POLLHUP, POLLERR) and then calls ReadNews until it
// gives Nothing.
class SeatClaim {
 public:
  enum Outcome {
    Granted,
    Full,    // no seat free, or the game has begun: answer has the counts
    Busy,    // this address holds a seat whose engine has not joined yet: ask again within the wait
    Failed,  // no valid answer (why)
    Stopped  // Ctrl-C
  };
  SeatClaim() = default;
  // CLAIM on a connection of its own: what every kob's host takes.
  static SeatClaim Ask(uint32_t host, int port, const std::string& name,
                       int boundMilliseconds = DescriptionExchangeMilliseconds);

  Outcome outcome = Failed;
  SeatAnswer answer;
  std::string why;  // Failed: what went wrong

  bool Held() const { return held_.IsOpen(); }
  // Whether the host tells this seat news (it took DESCRIBE+CLAIM): BEGUN
  // and RESTART may come. An older host's line only ever ends.
  bool HearsNews() const { return hearsNews_; }
  // The line to poll; -1 when no seat is held (released, or the line went).
  int LineFd() const { return held_.Get(); }
  // What the host said, one piece each call, never waiting: Nothing when
  // there is nothing more now; LineGone once when the line ended (the seat
  // is gone then, LineFd -1). After ServerRestarted the host closes, so
  // LineGone follows.
  LineNews ReadNews();
  void Release() {
    held_.Reset();
    heard_.clear();
  }

 private:
  friend SeatTaking DescribeAndClaim(uint32_t host, int port, const std::string& name, int waitMilliseconds);
  UniqueFd held_;
  bool hearsNews_ = false;
  std::string heard_;  // read from the line, not yet a whole line
};

// A joiner's description and seat in one exchange: DESCRIBE+CLAIM on one
// connection; with an older host that closes on it, DESCRIBE and CLAIM on
// two (olderHost). A seat is asked only when the game is described: seat
// has Failed with why "not asked" else. A Busy seat and a question that
// found no answer or timed out are asked again until waitMilliseconds have
// passed (a gap of BusyGapMilliseconds after Busy); asked says how often.
// A seat granted for a game the joiner then does not take: Release it.
struct SeatTaking {
  DescribeResult described;
  SeatClaim seat;
  bool olderHost = false;
  int asked = 0;
};
constexpr int BusyGapMilliseconds = 500;
SeatTaking DescribeAndClaim(uint32_t host, int port, const std::string& name,
                            int waitMilliseconds = DescriptionExchangeMilliseconds);

// Watches a held seat's line from a thread of its own, for a runner whose
// engine runs meanwhile: WakeFd becomes readable when the host said
// something or the line went (it fits Supervision's wakeFd), and TakeNews
// gives what came, in order, draining it. After LineGone the watch ends;
// WakeFd stays open (and quiet) until the watch's end. The seat is the
// watch's while it lives: nothing else reads or releases it then.
class LineWatch {
 public:
  explicit LineWatch(SeatClaim& seat);
  ~LineWatch();
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;

  int WakeFd() const { return wakeRead_.Get(); }
  std::vector<LineNews> TakeNews();

 private:
  void Watch();
  SeatClaim& seat_;
  UniqueFd wakeRead_, wakeWrite_, stopRead_, stopWrite_;
  std::mutex mutex_;
  std::vector<LineNews> news_;  // under mutex_
  std::thread thread_;
};
