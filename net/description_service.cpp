// SPDX-License-Identifier: GPL-2.0-or-later
// The host's answers and the joiner's questions about a hosted game.
#include "net/description_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/address.h"
#include "net/connect.h"
#include "net/peer.h"
#include "net/wad_share.h"
#include "process/signals.h"
#include "process/process.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t LongestSeatAnswer = 16;
// The longest request line: a seat's, or a fetch.
constexpr size_t LongestLine = std::max(LongestRequest, LongestFetchRequest + 1);
// Accepted at once from the listener's queue, at most, before the others are served.
constexpr int MostAcceptedAtOnce = 64;

}  // namespace

bool KeepLineAlive(int fd) {
  const int on = 1, idle = LineIdleSeconds, probe = LineProbeSeconds, probes = LineProbes;
  const unsigned timeout = LineUserTimeoutMilliseconds;
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &probe, sizeof probe) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0;
}

// ---- The host's side

struct DescriptionServer::Connection {
  UniqueFd fd;
  std::string address;
  Clock::time_point deadline;  // for the request and its answer
  std::string in;              // the request line as it comes
  std::string out;             // what is still to be sent
  bool answered = false;       // the request was read; only the answer goes on
  bool holdsSeat = false;
  bool hearsNews = false;  // it took DESCRIBE+CLAIM: BEGUN and RESTART go to it
  HeldSeat seat;
  Clock::time_point boundFrom;  // an unconfirmed seat's bound counts from here
  GoneSeat::Why endedFor = GoneSeat::Left;
};

DescriptionServer::DescriptionServer(const GameDescription& description, Changed changed, SeatRules rules)
    : description_(description), changed_(std::move(changed)), rules_(rules) {}

DescriptionServer::~DescriptionServer() { Stop(); }

bool DescriptionServer::Start(int port, std::string& why) {
  listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int pipeEnds[2];
  const int one = 1;
  const sockaddr_in at = SocketAddress(INADDR_ANY, port);
  if (!listener_.IsOpen() || setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener_.Get(), ListenQueue) != 0 || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = strerror(errno);
    listener_.Reset();
    return false;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&bound), &size) == 0) port_ = ntohs(bound.sin_port);
  wakeRead_.Reset(pipeEnds[0]);
  wakeWrite_.Reset(pipeEnds[1]);
  stopping_ = false;
  thread_ = SignalFreeThread([this] { Serve(); });
  return true;
}

void DescriptionServer::Wake() {
  if (wakeWrite_.IsOpen() && write(wakeWrite_.Get(), "!", 1) < 0) {
    // A full pipe has a wake-up in it already.
  }
}

void DescriptionServer::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  Wake();
  thread_.join();
  connections_.clear();
  listener_.Reset();
}

std::vector<HeldSeat> DescriptionServer::Seats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seats_;
}

void DescriptionServer::SetEngineStatus(bool up, int players) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.told = true;
    orders_.up = up;
    orders_.players = std::clamp(players, 0, description_.players);
  }
  Wake();
}

void DescriptionServer::ServerRestarted() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.restart = true;
    orders_.told = false;  // a status asked of the old server tells nothing of the new one
  }
  Wake();
}

void DescriptionServer::Serve() {
  for (;;) {
    std::vector<pollfd> watched = {{wakeRead_.Get(), POLLIN, 0}};
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + std::chrono::seconds(1);
    const auto bound = std::chrono::milliseconds(rules_.unconfirmedMilliseconds);
    for (const Connection& c : connections_) {
      watched.push_back({c.fd.Get(), static_cast<short>(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
      if (!c.holdsSeat)
        next = std::min(next, c.deadline);
      else if (!c.seat.confirmed && bound.count() > 0)
        next = std::min(next, c.boundFrom + bound);
    }
    const bool listening = now >= listenAgain_;
    if (listening)
      watched.push_back({listener_.Get(), POLLIN, 0});
    else
      next = std::min(next, listenAgain_);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    if (poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
      return;
    if (watched[0].revents) {
      char bytes[64];
      while (read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
      }
      if (stopping_) return;
      TakeOrders();
    }
    // Each connection's events, by position, before any is added or removed.
    for (size_t i = 0; i < connections_.size() && i + 1 < watched.size(); ++i)
      Step(connections_[i], watched[i + 1].revents);
    if (listening && watched.back().revents) AcceptWaiting();
    CloseEnded();
    Weigh();  // a count that came confirms before a bound gives back
    GiveBackOverdue();
    Weigh();
    Tell();
  }
}

void DescriptionServer::TakeOrders() {
  Orders orders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    orders = orders_;
    orders_.restart = false;
  }
  if (orders.restart) Restart();
  engine_ = !orders.told ? GameDescription::Untold : orders.up ? GameDescription::Up : GameDescription::Down;
  inGame_ = engine_ == GameDescription::Up ? orders.players : 0;
}

void DescriptionServer::Restart() {
  const std::string news = LineNewsText(LineNews::ServerRestarted);
  for (Connection& c : connections_) {
    if (!c.holdsSeat || !c.fd.IsOpen()) continue;
    if (c.hearsNews) {
      c.out += news;
      Flush(c);
    }
    shutdown(c.fd.Get(), SHUT_WR);
    c.fd.Reset();
    c.endedFor = GoneSeat::Restarted;
  }
  begun_ = false;
  changedNow_ = true;  // the seats go in CloseEnded; the game is no longer begun
}

void DescriptionServer::AcceptWaiting() {
  for (int i = 0; i < MostAcceptedAtOnce; ++i) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    UniqueFd fd(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.IsOpen()) {
      // Out of descriptors: the queue waits a little rather than wake us at once again.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        listenAgain_ = Clock::now() + std::chrono::milliseconds(100);
      return;
    }
    Connection c;
    c.fd = std::move(fd);
    c.address = DottedQuad(ntohl(from.sin_addr.s_addr));
    c.deadline = Clock::now() + std::chrono::milliseconds(DescriptionExchangeMilliseconds);
    connections_.push_back(std::move(c));
    // A request that came with the connection is read first: a joiner's
    // connection has its whole request when the room is made.
    Step(connections_.back(), POLLIN);
    MakeRoom(connections_.back().address);
  }
}

void DescriptionServer::MakeRoom(const std::string& address) {
  // Rule 9: of one address, then of all; the oldest that has sent no whole
  // request, or the newcomer (the last) when every other has.
  for (const bool ofAll : {false, true}) {
    const size_t most = ofAll ? MostPendingConnections : MostPendingPerAddress;
    auto counted = [&](const Connection& c) {
      return c.fd.IsOpen() && !c.holdsSeat && (ofAll || c.address == address);
    };
    size_t pending = 0;
    for (const Connection& c : connections_) pending += counted(c) ? 1 : 0;
    for (Connection& c : connections_) {
      if (pending <= most) break;
      if (counted(c) && !c.answered) {
        c.fd.Reset();
        --pending;
      }
    }
    if (pending > most) connections_.back().fd.Reset();
  }
}

void DescriptionServer::CloseEnded() {
  const Clock::time_point now = Clock::now();
  std::erase_if(connections_, [&](Connection& c) {
    const bool over = !c.fd.IsOpen() || (!c.holdsSeat && now >= c.deadline);
    if (over && c.holdsSeat) {
      change_.went.push_back({c.seat, c.endedFor});
      changedNow_ = true;
    }
    return over;
  });
}

void DescriptionServer::GiveBackOverdue() {
  if (rules_.unconfirmedMilliseconds <= 0) return;
  const Clock::time_point now = Clock::now();
  const auto bound = std::chrono::milliseconds(rules_.unconfirmedMilliseconds);
  std::vector<Connection*> overdue;
  for (Connection& c : connections_)
    if (c.holdsSeat && !c.seat.confirmed && now >= c.boundFrom + bound) overdue.push_back(&c);
  std::sort(overdue.begin(), overdue.end(), [](auto* a, auto* b) { return a->seat.id < b->seat.id; });
  for (Connection* c : overdue) {
    change_.went.push_back({c->seat, GoneSeat::GivenBack});
    c->holdsSeat = false;
    shutdown(c->fd.Get(), SHUT_WR);
    c->fd.Reset();
    changedNow_ = true;
  }
  CloseEnded();
}

void DescriptionServer::Weigh() {
  // Rule 3: the oldest seats are the confirmed ones, as many as the count has.
  std::vector<Connection*> seats;
  for (Connection& c : connections_)
    if (c.holdsSeat && c.fd.IsOpen()) seats.push_back(&c);
  std::sort(seats.begin(), seats.end(), [](auto* a, auto* b) { return a->seat.id < b->seat.id; });
  const int counted = engine_ == GameDescription::Up ? inGame_ - OwnSeats() : 0;
  const int target = std::clamp(counted, 0, static_cast<int>(seats.size()));
  int confirmed = 0;
  for (Connection* c : seats) confirmed += c->seat.confirmed ? 1 : 0;
  for (Connection* c : seats)
    if (confirmed < target && !c->seat.confirmed) {
      c->seat.confirmed = true;
      ++confirmed;
    }
  for (auto it = seats.rbegin(); it != seats.rend() && confirmed > target; ++it)
    if ((*it)->seat.confirmed) {
      (*it)->seat.confirmed = false;
      (*it)->boundFrom = Clock::now();
      --confirmed;
    }
  // Rule 6: begun by the count alone.
  if (!begun_ && engine_ == GameDescription::Up && inGame_ >= description_.players) {
    begun_ = true;
    change_.begunNow = true;
    changedNow_ = true;
    const std::string news = LineNewsText(LineNews::Begun);
    for (Connection* c : seats)
      if (c->hearsNews) {
        c->out += news;
        Flush(*c);
      }
  }
}

int DescriptionServer::Held() const {
  int held = 0;
  for (const Connection& c : connections_) held += c.holdsSeat && c.fd.IsOpen() ? 1 : 0;
  return held;
}

std::vector<HeldSeat> DescriptionServer::Publish() {
  std::vector<HeldSeat> seats;
  for (const Connection& c : connections_)
    if (c.holdsSeat && c.fd.IsOpen()) seats.push_back(c.seat);
  std::sort(seats.begin(), seats.end(), [](const HeldSeat& a, const HeldSeat& b) { return a.id < b.id; });
  std::lock_guard<std::mutex> lock(mutex_);
  seats_ = seats;
  return seats;
}

void DescriptionServer::Tell() {
  std::vector<HeldSeat> seats = Publish();
  if (share_) share_->SetOpen(!begun_ && OwnSeats() + static_cast<int>(seats.size()) < description_.players);
  if (!changedNow_) return;
  SeatChange change = std::move(change_);
  change_ = {};
  changedNow_ = false;
  if (change.came.empty() && change.went.empty() && !change.begunNow) return;
  change.taken = OwnSeats() + static_cast<int>(seats.size());
  change.of = description_.players;
  change.seats = std::move(seats);
  change.begun = begun_;
  if (changed_) changed_(change);
}

void DescriptionServer::Flush(Connection& c) {
  if (!c.fd.IsOpen() || c.out.empty()) return;
  const ssize_t n = send(c.fd.Get(), c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    c.endedFor = GoneSeat::LineGone;
    c.fd.Reset();
    return;
  }
  if (n > 0) c.out.erase(0, static_cast<size_t>(n));
  // Sent whole: the peer reads to the end and closes, which ends the
  // connection here (or its bound does).
  if (n > 0 && c.out.empty() && !c.holdsSeat) shutdown(c.fd.Get(), SHUT_WR);
}

void DescriptionServer::Step(Connection& c, short events) {
  if (!events || !c.fd.IsOpen()) return;
  if (events & POLLIN || events & (POLLHUP | POLLERR)) {
    char bytes[512];
    const ssize_t n = recv(c.fd.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && !(events & (POLLHUP | POLLERR))) return;
    // A held seat ends with anything from its joiner: its end, its line
    // broken, or bytes it was never to send.
    if (n <= 0 || c.answered || c.holdsSeat) {
      c.endedFor = n < 0 ? GoneSeat::LineGone : GoneSeat::Left;
      c.fd.Reset();
      return;
    }
    c.in.append(bytes, static_cast<size_t>(n));
    const size_t end = c.in.find('\n');
    if (end == std::string::npos && c.in.size() >= LongestLine) c.fd.Reset();
    if (end != std::string::npos) {
      c.answered = true;
      Answer(c, c.in.substr(0, end));
    }
  }
  Flush(c);
}

bool DescriptionServer::HoldsUnconfirmedSeat(const std::string& address) const {
  int unconfirmed = 0;
  for (const Connection& c : connections_)
    if (c.holdsSeat && c.fd.IsOpen() && !c.seat.confirmed && c.address == address) ++unconfirmed;
  return rules_.unconfirmedPerAddress > 0 && unconfirmed >= rules_.unconfirmedPerAddress;
}

void DescriptionServer::Answer(Connection& c, const std::string& line) {
  if (share_ && line.rfind("FETCH ", 0) == 0) {
    share_->Take(std::move(c.fd), c.address, line);  // on a thread of its own, within bounds of its own
    return;
  }
  SeatRequest request;
  if (!ParseSeatRequest(line, request)) {
    c.fd.Reset();  // no request of this protocol
    return;
  }
  GameDescription now = description_;
  now.taken = OwnSeats() + Held();
  now.running = begun_;
  now.engine = engine_;
  now.inGame = inGame_;
  now.line = SeatLineVersion;
  if (request.kind != SeatRequest::Claim) c.out = DescriptionText(now);
  if (request.kind == SeatRequest::Describe) return;
  const bool hearsNews = request.kind == SeatRequest::DescribeAndClaim;
  SeatAnswer answer{false, now.taken, now.players, false};
  if (!begun_ && now.taken < now.players) {
    // Rule 4, told as BUSY only to a kob that reads it.
    answer.busy = HoldsUnconfirmedSeat(c.address);
    answer.granted = !answer.busy;
    if (!hearsNews) answer.busy = false;
  }
  // A seat answer's counts are 1 and more; a relay's first seat makes it 1.
  if (answer.granted) ++answer.taken;
  answer.taken = std::max(answer.taken, 1);
  c.out += SeatAnswerText(answer);
  if (!answer.granted) return;
  c.holdsSeat = true;
  c.hearsNews = hearsNews;
  c.seat = {request.name, c.address, ++lastId_, false};
  c.boundFrom = Clock::now();
  KeepLineAlive(c.fd.Get());
  change_.came.push_back(c.seat);
  changedNow_ = true;
  Tell();  // each claim told on its own, and Seats has it before the joiner hears it
}

// ---- The joiner's side

namespace {

enum class Got { Whole, Closed, Broken, TooLong, TimedOut, Stopped };

// Sends the request, then reads until the peer closes, `whole` finds a
// whole answer in what came (its length; npos: not yet) or more than limit
// bytes came. What came after a whole answer stays in got after it.
Got Exchange(int fd, const std::string& request, size_t limit, const std::function<size_t(const std::string&)>& whole,
             Clock::time_point deadline, std::string& got, size_t& length) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return Got::Broken;
  while (!Interrupted() && Clock::now() < deadline) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, SliceUntil(deadline) + 1) <= 0) continue;
    char bytes[4096];
    const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n == 0) return Got::Closed;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // A reset after the text came: the reader tells a text cut short.
      return got.empty() ? Got::Broken : Got::Closed;
    }
    got.append(bytes, static_cast<size_t>(n));
    length = whole ? whole(got) : std::string::npos;
    if (length != std::string::npos) return Got::Whole;
    if (got.size() > limit) return Got::TooLong;
  }
  return Interrupted() ? Got::Stopped : Got::TimedOut;
}

size_t FirstLine(const std::string& got) {
  const size_t end = got.find('\n');
  return end == std::string::npos ? end : end + 1;
}

// The end of a description's END line and of the line after it.
size_t DescriptionAndLine(const std::string& got) {
  const size_t end = got.rfind("END\n", 0) == 0 ? 0 : got.find("\nEND\n");
  if (end == std::string::npos) return end;
  const size_t after = end == 0 ? 4 : end + 5;
  const size_t line = got.find('\n', after);
  return line == std::string::npos ? line : line + 1;
}

DescribeResult::Outcome LinkOutcome(Link link) {
  switch (link) {
    case Link::Refused:
      return DescribeResult::Refused;
    case Link::Stopped:
      return DescribeResult::Stopped;
    case Link::NoAnswer:
    case Link::Open:
      break;
  }
  return DescribeResult::NoAnswer;
}

// A description read, or why not.
void ReadDescribed(const std::string& text, DescribeResult& result) {
  result.outcome =
      ParseDescription(text, result.description, result.why) ? DescribeResult::Described : DescribeResult::Garbled;
}

bool AsksAgain(DescribeResult::Outcome outcome) {
  return outcome == DescribeResult::NoAnswer || outcome == DescribeResult::TimedOut;
}

// The deadline of one question within the wait.
Clock::time_point QuestionDeadline(Clock::time_point until, int boundMilliseconds) {
  return std::min(until, Clock::now() + std::chrono::milliseconds(boundMilliseconds));
}

// Waits until `when` (Ctrl-C ends it sooner).
void PauseUntil(Clock::time_point when) {
  while (!Interrupted() && Clock::now() < when) poll(nullptr, 0, SliceUntil(when) + 1);
}

// A question that failed at once (no route, say) is asked again no sooner than this.
constexpr auto LeastQuestionGap = std::chrono::milliseconds(250);

}  // namespace

DescribeResult AskDescription(uint32_t host, int port, int boundMilliseconds) {
  DescribeResult result;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  UniqueFd fd;
  const Link link = ConnectWithin(host, port, deadline, fd);
  if (link != Link::Open) {
    result.outcome = LinkOutcome(link);
    return result;
  }
  std::string text;
  size_t length = 0;
  switch (Exchange(fd.Get(), SeatRequestText({SeatRequest::Describe, ""}), LongestDescription, nullptr, deadline, text,
                   length)) {
    case Got::Stopped:
      result.outcome = DescribeResult::Stopped;
      return result;
    case Got::TimedOut:
      result.outcome = DescribeResult::TimedOut;
      result.why = "no whole answer within the bound";
      return result;
    case Got::Broken:
      result.outcome = DescribeResult::Garbled;
      result.why = "the connection broke";
      return result;
    case Got::Whole:
    case Got::Closed:
    case Got::TooLong:  // the reader refuses it for its length
      break;
  }
  ReadDescribed(text, result);
  return result;
}

DescribeResult AskDescriptionWithin(uint32_t host, int port, int waitMilliseconds, int* asked) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  DescribeResult result;
  int times = 0;
  for (;;) {
    const Clock::time_point askedAt = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - askedAt).count();
    result =
        AskDescription(host, port, static_cast<int>(std::clamp<long long>(left, 1, DescriptionExchangeMilliseconds)));
    ++times;
    if (!AsksAgain(result.outcome) || Interrupted() || Clock::now() >= until) break;
    PauseUntil(std::min(until, askedAt + LeastQuestionGap));
  }
  if (Interrupted() && result.outcome != DescribeResult::Described) result.outcome = DescribeResult::Stopped;
  if (asked) *asked = times;
  return result;
}

LineNews SeatClaim::ReadNews() {
  for (;;) {
    const size_t end = heard_.find('\n');
    if (end != std::string::npos) {
      const LineNews news = ParseLineNews(heard_.substr(0, end));
      heard_.erase(0, end + 1);
      if (news != LineNews::Nothing) return news;
      continue;  // a later version's news
    }
    if (!held_.IsOpen()) return LineNews::Nothing;
    char bytes[256];
    const ssize_t n = recv(held_.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return LineNews::Nothing;
    if (n > 0) heard_.append(bytes, static_cast<size_t>(n));
    // Its end, its break, or a line longer than any news: the line is gone.
    if (n <= 0 || (heard_.find('\n') == std::string::npos && heard_.size() > LongestLineNews)) {
      Release();
      return LineNews::LineGone;
    }
  }
}

namespace {

// The seat answer's line read into the claim; the bytes after it kept.
void ReadSeatAnswer(const std::string& got, size_t from, SeatClaim& claim, UniqueFd& fd, std::string& heard) {
  const size_t end = got.find('\n', from);
  if (end == std::string::npos || !ParseSeatAnswer(got.substr(from, end - from), claim.answer)) {
    claim.outcome = SeatClaim::Failed;
    claim.why = "no valid seat answer";
    return;
  }
  claim.outcome = claim.answer.granted ? SeatClaim::Granted : claim.answer.busy ? SeatClaim::Busy : SeatClaim::Full;
  if (!claim.answer.granted) return;
  heard = got.substr(end + 1);
  KeepLineAlive(fd.Get());
}

}  // namespace

SeatClaim SeatClaim::Ask(uint32_t host, int port, const std::string& name, int boundMilliseconds) {
  SeatClaim claim;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  UniqueFd fd;
  const Link link = ConnectWithin(host, port, deadline, fd);
  std::string got;
  size_t length = 0;
  const Got exchanged = link == Link::Open ? Exchange(fd.Get(), SeatRequestText({SeatRequest::Claim, name}),
                                                      LongestSeatAnswer, FirstLine, deadline, got, length)
                                           : Got::Broken;
  if (exchanged == Got::Whole) {
    ReadSeatAnswer(got, 0, claim, fd, claim.heard_);
    if (claim.outcome == Granted) claim.held_ = std::move(fd);
    if (claim.outcome != Failed) return claim;
  }
  claim.outcome = Interrupted() || link == Link::Stopped || exchanged == Got::Stopped ? Stopped : Failed;
  claim.why = link == Link::Open ? "no valid answer" : link == Link::Refused ? "connection refused" : "no answer";
  return claim;
}

namespace {

// One DESCRIBE+CLAIM; olderHost when the host closed on the word unanswered.
// A seat granted leaves its line in `line`, and what came after its answer in `heard`.
SeatTaking DescribeAndClaimOnce(uint32_t host, int port, const std::string& name, Clock::time_point deadline,
                                UniqueFd& line, std::string& heard) {
  SeatTaking taking;
  taking.seat.why = "not asked";
  UniqueFd fd;
  const Link link = ConnectWithin(host, port, deadline, fd);
  if (link != Link::Open) {
    taking.described.outcome = LinkOutcome(link);
    return taking;
  }
  std::string got;
  size_t length = 0;
  const Got exchanged = Exchange(fd.Get(), SeatRequestText({SeatRequest::DescribeAndClaim, name}),
                                 LongestDescription + LongestSeatAnswer, DescriptionAndLine, deadline, got, length);
  DescribeResult& described = taking.described;
  switch (exchanged) {
    case Got::Stopped:
      described.outcome = DescribeResult::Stopped;
      return taking;
    case Got::TimedOut:
      described.outcome = DescribeResult::TimedOut;
      described.why = "no whole answer within the bound";
      return taking;
    case Got::Broken:
    case Got::Closed:
      if (got.empty()) {
        taking.olderHost = true;
        return taking;
      }
      break;
    case Got::Whole:
    case Got::TooLong:
      break;
  }
  if (exchanged != Got::Whole) {
    ReadDescribed(got, described);  // refused for its length, or cut short
    if (described.outcome == DescribeResult::Described) {
      described.outcome = DescribeResult::Garbled;
      described.why = "no seat answer after the description";
    }
    return taking;
  }
  const size_t end = got.rfind("END\n", 0) == 0 ? 4 : got.find("\nEND\n") + 5;
  ReadDescribed(got.substr(0, end), described);
  if (described.outcome != DescribeResult::Described) return taking;
  ReadSeatAnswer(got.substr(0, length), end, taking.seat, fd, heard);
  if (taking.seat.outcome != SeatClaim::Granted) return taking;
  heard = got.substr(length);
  line = std::move(fd);
  taking.seat.why.clear();
  return taking;
}

}  // namespace

SeatTaking DescribeAndClaim(uint32_t host, int port, const std::string& name, int waitMilliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  SeatTaking taking;
  int asked = 0;
  for (;;) {
    const Clock::time_point askedAt = Clock::now();
    UniqueFd line;
    std::string heard;
    taking =
        DescribeAndClaimOnce(host, port, name, QuestionDeadline(until, DescriptionExchangeMilliseconds), line, heard);
    ++asked;
    if (line.IsOpen()) {
      taking.seat.held_ = std::move(line);
      taking.seat.heard_ = heard;
      taking.seat.hearsNews_ = true;
    }
    if (taking.olderHost) {
      // An older host closes on a word it does not know: two connections.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      taking.described = AskDescriptionWithin(host, port, static_cast<int>(std::max<long long>(left, 1)));
      if (taking.described.outcome == DescribeResult::Described)
        taking.seat = SeatClaim::Ask(host, port, name, DescriptionExchangeMilliseconds);
      break;
    }
    const bool busy = taking.seat.outcome == SeatClaim::Busy;
    if (!(busy || AsksAgain(taking.described.outcome)) || Interrupted()) break;
    PauseUntil(busy ? QuestionDeadline(until, BusyGapMilliseconds) : std::min(until, askedAt + LeastQuestionGap));
    if (Clock::now() >= until) break;
  }
  taking.asked = asked;
  if (Interrupted() && taking.described.outcome != DescribeResult::Described)
    taking.described.outcome = DescribeResult::Stopped;
  return taking;
}

LineWatch::LineWatch(SeatClaim& seat) : seat_(seat) {
  int wake[2], stop[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_.Reset(wake[0]);
  wakeWrite_.Reset(wake[1]);
  if (pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) return;
  stopRead_.Reset(stop[0]);
  stopWrite_.Reset(stop[1]);
  if (seat_.Held()) thread_ = SignalFreeThread([this] { Watch(); });
}

LineWatch::~LineWatch() {
  if (!thread_.joinable()) return;
  if (write(stopWrite_.Get(), "!", 1) < 0) {
    // A full pipe has the stop in it already.
  }
  thread_.join();
}

std::vector<LineNews> LineWatch::TakeNews() {
  char bytes[64];
  while (wakeRead_.IsOpen() && read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(news_, {});
}

void LineWatch::Watch() {
  for (;;) {
    pollfd watched[] = {{seat_.LineFd(), POLLIN, 0}, {stopRead_.Get(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0 && errno != EINTR) return;
    if (watched[1].revents) return;
    bool gone = false;
    std::vector<LineNews> heard;
    for (LineNews news = seat_.ReadNews(); news != LineNews::Nothing; news = seat_.ReadNews()) {
      heard.push_back(news);
      gone = gone || news == LineNews::LineGone;
    }
    if (heard.empty()) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      news_.insert(news_.end(), heard.begin(), heard.end());
    }
    if (write(wakeWrite_.Get(), "!", 1) < 0) {
      // A full pipe wakes the reader already.
    }
    if (gone) return;
  }
}
