// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side's questions to a host's DOSBox: a registration with its
// IPX tunnel server, a connection to its null-modem server.
#include "net/probes.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "files/handle.h"
#include "net/address.h"
#include "process/signals.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t IpxHeaderSize = 30;
constexpr int IpxRegistrationSocket = 2;

}  // namespace

std::vector<unsigned char> IpxRegistration() {
  // checksum 0xFFFF, length 30 (big-endian), transport control and packet
  // type 0; destination and source: network 0, node 0, socket 2.
  std::vector<unsigned char> packet(IpxHeaderSize, 0);
  packet[0] = packet[1] = 0xFF;
  // The length is a big-endian word at bytes 2 and 3; 30 fits in the low byte, so byte 2 keeps its
  // 0. The socket words at 16 and 28 are filled the same way, through bytes 17 and 29.
  packet[3] = IpxHeaderSize;
  packet[17] = packet[29] = IpxRegistrationSocket;
  return packet;
}

bool IsIpxRegistrationReply(const unsigned char* data, size_t length) {
  // This comes before any read: the words below reach up to data[29].
  if (length != IpxHeaderSize) return false;
  auto word = [data](size_t at) { return (data[at] << 8) | data[at + 1]; };
  return word(0) == 0xFFFF && word(2) == static_cast<int>(IpxHeaderSize) && word(16) == IpxRegistrationSocket &&
         word(28) == IpxRegistrationSocket;
}

IpxTunnelProbe::IpxTunnelProbe(uint32_t server, int port) {
  socket_.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_.IsOpen()) return;
  // Connected: only datagrams from the server's address and port arrive.
  const sockaddr_in to = SocketAddress(server, port);
  // Connecting a UDP socket sends nothing. When it fails the socket is closed, and every Ask then
  // returns No at once.
  if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) socket_.Reset();
}

// A reply that misses its second stays queued on the socket, so the next Ask can take it as its
// own Yes.
Answer IpxTunnelProbe::Ask() {
  if (!socket_.IsOpen()) return Answer::No;
  const std::vector<unsigned char> packet = IpxRegistration();
  if (send(socket_.Get(), packet.data(), packet.size(), 0) < 0) return Interrupted() ? Answer::Stopped : Answer::No;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  while (!Interrupted() && Clock::now() < until) {
    pollfd ready = {socket_.Get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // At least 1 ms: 0.4 ms left is cut to 0, which would spin, and a deadline just passed gives a
    // negative number, which poll takes as no limit. A timeout or a signal goes back to the loop's
    // test.
    if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    unsigned char reply[IpxHeaderSize + 1];
    // MSG_TRUNC returns the datagram's whole length, so one of 40 bytes gives n = 40 and is passed
    // over, though only 31 were stored.
    const ssize_t n = recv(socket_.Get(), reply, sizeof reply, MSG_TRUNC);
    if (n < 0) return Answer::No;  // e.g. refused: nothing listens there yet
    if (IsIpxRegistrationReply(reply, static_cast<size_t>(n))) return Answer::Yes;
  }
  return Interrupted() ? Answer::Stopped : Answer::No;
}

Answer AskNullModemServer(uint32_t server, int port) {
  const UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.Get() < 0) return Answer::No;
  const sockaddr_in to = SocketAddress(server, port);
  if (connect(s.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Answer::Yes;
  // The socket does not block, so EINPROGRESS means the connection is still being made; any other
  // error is final.
  if (errno != EINPROGRESS) return Interrupted() ? Answer::Stopped : Answer::No;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  while (!Interrupted() && Clock::now() < until) {
    pollfd ready = {s.Get(), POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (poll(&ready, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    // A failed connection makes the socket writable too; only SO_ERROR tells them apart, 0 for
    // connected, ECONNREFUSED for a refusal.
    getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? Answer::Yes : Answer::No;
  }
  return Interrupted() ? Answer::Stopped : Answer::No;
}

bool UdpPortTaken(int port) {
  const UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<uint16_t>(port));
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // False also when no socket could be made or bind failed for another reason, such as EACCES. A
  // bind that succeeds is undone on return, when s closes.
  return s.IsOpen() && bind(s.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 && errno == EADDRINUSE;
}
