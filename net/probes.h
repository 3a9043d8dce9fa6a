// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a host's DOSBox is there yet, asked the way a joining DOSBox
// would reach it: its IPX tunnel server or its null-modem server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/handle.h"

// What one question found: the host answered, it did not (yet), or Ctrl-C
// stopped the asking.
enum class Answer { Yes, No, Stopped };

// DOSBox's IPX tunnel server: it answers a registration packet with one of
// its own. One socket for the whole wait, so the server counts one client.
class IpxTunnelProbe {
 public:
  IpxTunnelProbe(uint32_t server, int port);
  Answer Ask();  // sends one registration and waits about a second for the reply

 private:
  UniqueFd socket_;
};
// Whether a reply is the tunnel server's answer to a registration: 30
// bytes, checksum 0xFFFF, length 30, both sockets 2.
bool IsIpxRegistrationReply(const unsigned char* data, size_t length);
// The registration packet (30 bytes).
std::vector<unsigned char> IpxRegistration();
// DOSBox's null-modem server takes a TCP connection (closed again at once);
// Yes when it did, within about a second.
Answer AskNullModemServer(uint32_t server, int port);

// Whether another program holds the UDP port on this computer (binding it
// on every address fails with EADDRINUSE).
bool UdpPortTaken(int port);
