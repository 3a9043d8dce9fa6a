// SPDX-License-Identifier: GPL-2.0-or-later
// A host of a test's own on loopback, for the joiners' side of the tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <thread>

#include "files/handle.h"
#include "net/address.h"

// A server of the test's own: accepts one connection and hands it to `serve`.
class OneShot {
 public:
  explicit OneShot(std::function<void(int)> serve) {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = SocketAddress(0x7F000001, 0);  // 127.0.0.1
    socklen_t size = sizeof at;
    bind(listener_.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener_.Get(), 4);
    getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, serve] {
      UniqueFd fd(accept(listener_.Get(), nullptr, nullptr));
      if (fd.IsOpen()) serve(fd.Get());
    });
  }
  ~OneShot() {
    shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};
