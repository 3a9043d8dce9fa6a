// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/connect.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/address.h"
#include "process/signals.h"

using Clock = std::chrono::steady_clock;

// Opens a non-blocking TCP connection and waits for its outcome in short polls, looking at the
// interrupt flag and the deadline between them. SliceUntil clamps the time left: 250 ms gives 100,
// a deadline already past gives 0.
int SliceUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

Link ConnectWithin(uint32_t host, int port, Clock::time_point deadline, UniqueFd& fd) {
  fd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.IsOpen()) return Link::NoAnswer;
  const sockaddr_in to = SocketAddress(host, port);
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Link::Open;
  if (errno == ECONNREFUSED) return Link::Refused;
  if (errno != EINPROGRESS) return Link::NoAnswer;
  while (!Interrupted() && Clock::now() < deadline) {
    pollfd ready = {fd.Get(), POLLOUT, 0};
    // The time left was rounded down; one millisecond more keeps the last fraction from spinning
    // on a zero timeout.
    if (poll(&ready, 1, SliceUntil(deadline) + 1) <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    // Readiness only tells that the attempt ended; SO_ERROR tells how.
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return Link::Open;
    return error == ECONNREFUSED ? Link::Refused : Link::NoAnswer;
  }
  return Interrupted() ? Link::Stopped : Link::NoAnswer;
}
