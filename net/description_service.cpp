// SPDX-License-Identifier: GPL-2.0-or-later
// The host's answers and the joiner's questions about a hosted game.
#include "net/description_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/address.h"
#include "net/peer.h"
#include "process/signals.h"
#include "process/process.h"

using Clock = std::chrono::steady_clock;

namespace {

// The longest request line: "CLAIM " and a host word.
constexpr size_t LongestRequest = 6 + 253 + 1;
constexpr size_t LongestSeatAnswer = 16;

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 100));  // short slices: Ctrl-C is seen soon
}

}  // namespace

// ---- The host's side

struct DescriptionServer::Connection {
  UniqueFd fd;
  std::string address;
  Clock::time_point deadline;
  std::string in;         // the request line as it comes
  std::string out;        // what is still to be sent
  bool answered = false;  // the request was read; only the answer goes on
  bool holdsSeat = false;
  HeldSeat seat;
};

DescriptionServer::DescriptionServer(const GameDescription& description, Changed changed)
    : description_(description), changed_(std::move(changed)) {}

DescriptionServer::~DescriptionServer() { Stop(); }

bool DescriptionServer::Start(int port, std::string& why) {
  listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int pipeEnds[2];
  const int one = 1;
  const sockaddr_in at = SocketAddress(INADDR_ANY, port);
  if (!listener_.IsOpen() || setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener_.Get(), static_cast<int>(MostPendingConnections)) != 0 ||
      pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = strerror(errno);
    listener_.Reset();
    return false;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&bound), &size) == 0) port_ = ntohs(bound.sin_port);
  wakeRead_.Reset(pipeEnds[0]);
  wakeWrite_.Reset(pipeEnds[1]);
  thread_ = SignalFreeThread([this] { Serve(); });
  return true;
}

void DescriptionServer::Stop() {
  if (!thread_.joinable()) return;
  const char stop = 1;
  if (write(wakeWrite_.Get(), &stop, 1) < 0) {
    // A full pipe has a wake-up in it already.
  }
  thread_.join();
  connections_.clear();
  listener_.Reset();
}

std::vector<HeldSeat> DescriptionServer::Seats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seats_;
}

void DescriptionServer::Serve() {
  for (;;) {
    std::vector<pollfd> watched = {{wakeRead_.Get(), POLLIN, 0}};
    size_t pending = 0;
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (const Connection& c : connections_) {
      watched.push_back({c.fd.Get(), static_cast<short>(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
      if (!c.holdsSeat) {
        ++pending;
        next = std::min(next, c.deadline);
      }
    }
    // Beyond the bound, newcomers wait in the listener's queue.
    const bool accepting = pending < MostPendingConnections;
    if (accepting) watched.push_back({listener_.Get(), POLLIN, 0});
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    if (poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
      return;
    if (watched[0].revents) return;  // Stop
    // Each connection's events, by position, before any is added or removed.
    for (size_t i = 0; i < connections_.size(); ++i) Step(connections_[i], watched[i + 1].revents);
    CloseEnded();
    if (accepting && watched.back().revents) Accept();
  }
}

void DescriptionServer::CloseEnded() {
  bool released = false;
  const Clock::time_point now = Clock::now();
  std::erase_if(connections_, [&](Connection& c) {
    const bool over = !c.fd.IsOpen() || (!c.holdsSeat && now >= c.deadline);
    if (over) released = Release(c) || released;
    return over;
  });
  if (!released) return;
  const std::vector<HeldSeat> seats = Seats();
  if (changed_) changed_(OwnSeats() + static_cast<int>(seats.size()), description_.players, seats);
}

void DescriptionServer::Accept() {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  UniqueFd fd(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.IsOpen()) return;
  Connection c;
  c.fd = std::move(fd);
  c.address = DottedQuad(ntohl(from.sin_addr.s_addr));
  c.deadline = Clock::now() + std::chrono::milliseconds(DescriptionExchangeMilliseconds);
  connections_.push_back(std::move(c));
}

void DescriptionServer::Step(Connection& c, short events) {
  if (!events || !c.fd.IsOpen()) return;
  if (events & POLLIN || events & (POLLHUP | POLLERR)) {
    char bytes[512];
    const ssize_t n = recv(c.fd.Get(), bytes, sizeof bytes, MSG_DONTWAIT);
    // A held seat ends with anything from its joiner: its end, or bytes it
    // was never to send.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || (n > 0 && (c.answered || c.holdsSeat))) {
      c.fd.Reset();
      return;
    }
    if (n > 0) c.in.append(bytes, static_cast<size_t>(n));
    const size_t end = c.in.find('\n');
    if (end == std::string::npos && c.in.size() > LongestRequest) c.fd.Reset();
    if (end != std::string::npos && !c.answered) {
      c.answered = true;
      Answer(c, c.in.substr(0, end));
    }
  }
  if (c.fd.IsOpen() && !c.out.empty()) {
    const ssize_t n = send(c.fd.Get(), c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) c.fd.Reset();
    if (n > 0) c.out.erase(0, static_cast<size_t>(n));
    // Sent whole: the peer reads to the end and closes, which ends the
    // connection here (or its bound does).
    if (n > 0 && c.out.empty() && !c.holdsSeat) shutdown(c.fd.Get(), SHUT_WR);
  }
}

void DescriptionServer::Answer(Connection& c, const std::string& request) {
  GameDescription now = description_;
  std::vector<HeldSeat> seats;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now.taken = OwnSeats() + static_cast<int>(seats_.size());
    now.running = running_;
    const std::string name = request.rfind("CLAIM ", 0) == 0 ? request.substr(6) : "";
    if (request == "DESCRIBE") {
      c.out = DescriptionText(now);
      return;
    }
    if (!IsHostName(name)) {
      c.fd.Reset();  // no request of this protocol
      return;
    }
    const bool free = now.taken < now.players;
    if (free) {
      c.holdsSeat = true;
      c.seat = {name, c.address};
      seats_.push_back(c.seat);
      ++now.taken;
      running_ = running_ || now.taken >= now.players;  // the game starts once every seat is taken
    }
    c.out = SeatAnswerText({free, now.taken, now.players});
    if (!free) return;
    seats = seats_;
  }
  if (changed_) changed_(now.taken, now.players, seats);
}

bool DescriptionServer::Release(Connection& c) {
  if (!c.holdsSeat) return false;
  c.holdsSeat = false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = seats_.begin(); it != seats_.end(); ++it)
    if (it->name == c.seat.name && it->address == c.seat.address) {
      seats_.erase(it);
      break;
    }
  // A relay's game is over once its last player has gone: the next one
  // may start.
  if (description_.relay && seats_.empty()) running_ = false;
  return true;
}

// ---- The joiner's side

namespace {

enum class Link { Open, Refused, NoAnswer, Stopped };

// Connects within the deadline; Ctrl-C stops it.
Link Connect(uint32_t host, int port, Clock::time_point deadline, UniqueFd& fd) {
  fd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.IsOpen()) return Link::NoAnswer;
  const sockaddr_in to = SocketAddress(host, port);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Link::Open;
  if (errno == ECONNREFUSED) return Link::Refused;
  if (errno != EINPROGRESS) return Link::NoAnswer;
  while (!Interrupted() && Clock::now() < deadline) {
    pollfd ready = {fd.Get(), POLLOUT, 0};
    if (poll(&ready, 1, MillisecondsUntil(deadline) + 1) <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return Link::Open;
    return error == ECONNREFUSED ? Link::Refused : Link::NoAnswer;
  }
  return Interrupted() ? Link::Stopped : Link::NoAnswer;
}

// Sends the request, then reads until the peer closes, a line ends (when
// oneLine) or more than limit bytes came; false at the deadline or on an error.
bool Exchange(int fd, const std::string& request, size_t limit, bool oneLine, Clock::time_point deadline,
              std::string& got) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  while (!Interrupted() && Clock::now() < deadline) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, MillisecondsUntil(deadline) + 1) <= 0) continue;
    char bytes[4096];
    // A line is read a byte at a time, so nothing after it is taken.
    const ssize_t n = recv(fd, bytes, oneLine ? 1 : sizeof bytes, MSG_DONTWAIT);
    if (n == 0) return !oneLine;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // A reset after the text came: the reader tells a text cut short.
      return !oneLine && !got.empty();
    }
    got.append(bytes, static_cast<size_t>(n));
    if (got.size() > limit) return !oneLine;  // the reader refuses it for its length
    if (oneLine && got.back() == '\n') {
      got.pop_back();
      return true;
    }
  }
  return false;
}

}  // namespace

DescribeResult AskDescription(uint32_t host, int port, int boundMilliseconds) {
  DescribeResult result;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  UniqueFd fd;
  switch (Connect(host, port, deadline, fd)) {
    case Link::Open:
      break;
    case Link::Refused:
      result.outcome = DescribeResult::Refused;
      return result;
    case Link::NoAnswer:
      return result;
    case Link::Stopped:
      result.outcome = DescribeResult::Stopped;
      return result;
  }
  std::string text;
  if (!Exchange(fd.Get(), "DESCRIBE\n", LongestDescription, false, deadline, text)) {
    result.outcome = Interrupted() ? DescribeResult::Stopped : DescribeResult::Garbled;
    result.why = Clock::now() >= deadline ? "no whole answer within the bound" : "the connection broke";
    return result;
  }
  result.outcome =
      ParseDescription(text, result.description, result.why) ? DescribeResult::Described : DescribeResult::Garbled;
  return result;
}

SeatClaim SeatClaim::Ask(uint32_t host, int port, const std::string& name, int boundMilliseconds) {
  SeatClaim claim;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  UniqueFd fd;
  const Link link = Connect(host, port, deadline, fd);
  std::string line;
  if (link == Link::Open && Exchange(fd.Get(), "CLAIM " + name + "\n", LongestSeatAnswer, true, deadline, line) &&
      ParseSeatAnswer(line, claim.answer)) {
    claim.outcome = claim.answer.granted ? Granted : Full;
    if (claim.answer.granted) claim.held_ = std::move(fd);
    return claim;
  }
  claim.outcome = Interrupted() || link == Link::Stopped ? Stopped : Failed;
  claim.why = link == Link::Open ? "no valid answer" : link == Link::Refused ? "connection refused" : "no answer";
  return claim;
}
