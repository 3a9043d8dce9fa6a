// SPDX-License-Identifier: GPL-2.0-or-later
// kob's own discovery on the local network: the query and the answer, a
// hosting kob's responder, and a joining kob's search.
#include "net/discovery.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "net/peer.h"
#include "process/signals.h"
#include "process/process.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr char QueryLine[] = "KOB-FIND 1\n";
constexpr char AnswerStart[] = "KOB-HERE 1 ";
constexpr uint32_t LimitedBroadcast = 0xFFFFFFFF;

bool IsLoopbackAddress(uint32_t address) { return address >> 24 == 127; }

// One datagram from the socket, no more than a query's size and one byte
// (so that a larger one shows as larger); its whole length in length.
bool ReceiveFrom(int fd, unsigned char (&buffer)[DiscoveryQuerySize + 1], size_t& length, sockaddr_in& from) {
  socklen_t size = sizeof from;
  const ssize_t n =
      recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
  if (n < 0 || size != sizeof from || from.sin_family != AF_INET) return false;
  length = static_cast<size_t>(n);
  return true;
}

// Adds the host unless it is there already (and while there is room): its
// index, or -1 when there was no room. A host of this computer answers a
// search from each of its addresses that the query reached, always from
// the same description port: those answers are one host.
long AddHost(std::vector<FoundHost>& found, const FoundHost& host, const std::vector<uint32_t>& own) {
  const auto isOwn = [&own](uint32_t address) {
    return IsLoopbackAddress(address) || std::find(own.begin(), own.end(), address) != own.end();
  };
  for (size_t i = 0; i < found.size(); ++i) {
    FoundHost& known = found[i];
    if (known == host) return static_cast<long>(i);
    if (known.descriptionPort == host.descriptionPort && isOwn(known.address) && isOwn(host.address)) {
      if (IsLoopbackAddress(known.address)) known.address = host.address;
      return static_cast<long>(i);
    }
  }
  if (found.size() >= MaxFoundHosts) return -1;
  found.push_back(host);
  return static_cast<long>(found.size() - 1);
}

// Answers refilled at a rate, holding at most a second's.
struct Bucket {
  double tokens = 0;
  Clock::time_point filled;

  // Refills for the time gone by; whether it is full then.
  bool Refill(double rate, Clock::time_point now) {
    tokens = std::min(rate, tokens + std::chrono::duration<double>(now - filled).count() * rate);
    filled = now;
    return tokens >= rate;
  }
};

// The responder's budget: a bucket for each asking address and one for
// them all. An answer takes from both, and only when both have one.
class AnswerBudget {
 public:
  bool Take(uint32_t address, Clock::time_point now) {
    overall_.Refill(DiscoveryAnswersPerSecond, now);
    auto entry = perAddress_.find(address);
    if (entry == perAddress_.end()) {
      if (perAddress_.size() >= DiscoveryAddressesKept) MakeRoom(now);
      entry = perAddress_.emplace(address, Bucket{DiscoveryAnswersPerAddress, now}).first;
    }
    Bucket& own = entry->second;
    own.Refill(DiscoveryAnswersPerAddress, now);
    if (own.tokens < 1 || overall_.tokens < 1) return false;
    own.tokens -= 1;
    overall_.tokens -= 1;
    return true;
  }

 private:
  // An address whose bucket has refilled is as one never heard: forgotten
  // first; when every one still counts, the longest idle goes.
  void MakeRoom(Clock::time_point now) {
    for (auto it = perAddress_.begin(); it != perAddress_.end();)
      it = it->second.Refill(DiscoveryAnswersPerAddress, now) ? perAddress_.erase(it) : std::next(it);
    if (perAddress_.size() < DiscoveryAddressesKept) return;
    const auto idlest = std::min_element(perAddress_.begin(), perAddress_.end(), [](const auto& a, const auto& b) {
      return a.second.filled < b.second.filled;
    });
    perAddress_.erase(idlest);
  }

  Bucket overall_{DiscoveryAnswersPerSecond, Clock::now()};
  std::unordered_map<uint32_t, Bucket> perAddress_;
};

}  // namespace

std::vector<unsigned char> DiscoveryQuery() {
  std::vector<unsigned char> query(DiscoveryQuerySize, 0);
  std::memcpy(query.data(), QueryLine, sizeof QueryLine - 1);
  return query;
}

bool IsDiscoveryQuery(const unsigned char* data, size_t length) {
  static const std::vector<unsigned char> query = DiscoveryQuery();
  return length == query.size() && std::memcmp(data, query.data(), length) == 0;
}

std::string DiscoveryAnswer(int descriptionPort) { return AnswerStart + std::to_string(descriptionPort) + "\n"; }

int ParseDiscoveryAnswer(const unsigned char* data, size_t length) {
  constexpr size_t start = sizeof AnswerStart - 1;
  if (length > DiscoveryQuerySize || length < start + 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data), length);
  if (text.compare(0, start, AnswerStart) != 0 || text.back() != '\n') return 0;
  const int port = ParsePort(text.substr(start, length - start - 1));
  // Written exactly as a responder writes it: no leading zero.
  return port && text == DiscoveryAnswer(port) ? port : 0;
}

DiscoveryResponder::DiscoveryResponder(int descriptionPort, int port) : descriptionPort_(descriptionPort) {
  const std::string what = "UDP port " + std::to_string(port);
  UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  const sockaddr_in any = SocketAddress(INADDR_ANY, port);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  int wake[2];
  if (!s.IsOpen()) {
    why_ = "socket: " + std::string(strerror(errno));
  } else if (setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    why_ = "SO_REUSEADDR on " + what + ": " + strerror(errno);
  } else if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    why_ = "bind " + what + ": " + strerror(errno);
  } else if (getsockname(s.Get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    why_ = "getsockname of " + what + ": " + strerror(errno);
  } else if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    why_ = "pipe: " + std::string(strerror(errno));
  } else {
    wakeRead_.Reset(wake[0]);
    wakeWrite_.Reset(wake[1]);
    port_ = ntohs(bound.sin_port);
    // No SO_BROADCAST: an answer can only go to the one address that asked,
    // never to a whole network however the query's sender is written.
    socket_ = std::move(s);
    thread_ = SignalFreeThread([this] { Answer(); });
  }
}

DiscoveryResponder::~DiscoveryResponder() {
  if (!thread_.joinable()) return;
  const char stop = 0;
  while (write(wakeWrite_.Get(), &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void DiscoveryResponder::Answer() {
  const std::string answer = DiscoveryAnswer(descriptionPort_);
  AnswerBudget budget;
  for (;;) {
    pollfd ready[2] = {{socket_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents) return;
    if (!ready[0].revents) continue;
    unsigned char query[DiscoveryQuerySize + 1];
    size_t length = 0;
    sockaddr_in from{};
    if (!ReceiveFrom(socket_.Get(), query, length, from) || from.sin_port == 0 || !IsDiscoveryQuery(query, length))
      continue;
    if (!budget.Take(ntohl(from.sin_addr.s_addr), Clock::now())) continue;
    sendto(socket_.Get(), answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from),
           sizeof from);
  }
}

std::vector<uint32_t> DiscoveryDestinations(const std::vector<LocalNetwork>& networks) {
  std::vector<uint32_t> destinations;
  for (const LocalNetwork& network : networks)
    if (std::find(destinations.begin(), destinations.end(), network.broadcast) == destinations.end())
      destinations.push_back(network.broadcast);
  if (std::find(destinations.begin(), destinations.end(), LimitedBroadcast) == destinations.end())
    destinations.push_back(LimitedBroadcast);
  return destinations;
}

std::string SearchedNetworks(const std::vector<LocalNetwork>& networks) {
  std::string text;
  for (const LocalNetwork& network : networks) text += (text.empty() ? "" : ", ") + NetworkText(network);
  return text;
}

std::chrono::milliseconds DiscoveryQueryTime(int n) {
  constexpr std::chrono::milliseconds first[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(250),
                                                 std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  if (n < 4) return first[n];
  return std::chrono::milliseconds(2000) * (n - 3);
}

DiscoverySearch::DiscoverySearch(std::vector<uint32_t> destinations, int port, bool askAgain)
    : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      destinations_(std::move(destinations)),
      port_(port),
      start_(Clock::now()),
      askAgain_(askAgain) {
  const int on = 1;
  if (socket_.IsOpen() && setsockopt(socket_.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) socket_.Reset();
  for (const std::string& dotted : LocalIPv4Addresses())
    if (uint32_t address; ParseIPv4(dotted, address)) own_.push_back(address);
}

void DiscoverySearch::SendDue(Clock::time_point now) {
  static const std::vector<unsigned char> query = DiscoveryQuery();
  while ((askAgain_ || sent_ == 0) && start_ + DiscoveryQueryTime(sent_) <= now) {
    ++sent_;
    for (uint32_t destination : destinations_) {
      const sockaddr_in to = SocketAddress(destination, port_);
      // A send that fails (no route to 255.255.255.255, a network gone
      // since) takes nothing from the others.
      sendto(socket_.Get(), query.data(), query.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    }
  }
}

std::vector<size_t> DiscoverySearch::Listen(Clock::time_point until) {
  std::vector<size_t> heard;
  if (!socket_.IsOpen()) return heard;
  while (!Interrupted()) {
    const Clock::time_point now = Clock::now();
    SendDue(now);
    if (now >= until) break;
    const Clock::time_point wake = askAgain_ ? std::min(until, start_ + DiscoveryQueryTime(sent_)) : until;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    pollfd ready = {socket_.Get(), POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    unsigned char answer[DiscoveryQuerySize + 1];
    size_t length = 0;
    sockaddr_in from{};
    if (!ReceiveFrom(socket_.Get(), answer, length, from) || ntohs(from.sin_port) != port_) continue;
    const int descriptionPort = ParseDiscoveryAnswer(answer, length);
    if (!descriptionPort) continue;
    const long index = AddHost(hosts_, {ntohl(from.sin_addr.s_addr), descriptionPort}, own_);
    if (index >= 0 && std::find(heard.begin(), heard.end(), static_cast<size_t>(index)) == heard.end())
      heard.push_back(static_cast<size_t>(index));
  }
  return heard;
}

std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound, const std::vector<uint32_t>& destinations, int port) {
  DiscoverySearch search(destinations, port, false);
  search.Listen(Clock::now() + bound);
  return search.Hosts();
}

std::vector<FoundHost> FindHosts(std::chrono::milliseconds bound) {
  return FindHosts(bound, DiscoveryDestinations(LocalIPv4Networks()));
}
