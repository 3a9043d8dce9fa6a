// SPDX-License-Identifier: GPL-2.0-or-later
// What the runner tests share: a runner's options, a socket on loopback, and
// the ways a started program can end with what kob must say of each.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "runner/session_runner.h"

// What a test says this computer has, as a runner tells it.
struct TestFacts : GameFacts {
  std::function<bool(const std::string& game, std::string& path, std::string& text)> iwadFor;
  std::function<bool(const std::string& program)> installed;  // null: none is
  bool IwadFor(const std::string& game, std::string& path, std::string& text) const override {
    return iwadFor(game, path, text);
  }
  bool Installed(const std::string& program) const override { return installed && installed(program); }
};

// A runner's options with a peer and ports as --peer HOST:PORT and --port
// give them, --no-upnp and --no-discovery: a test never asks the machine's
// own router for anything, nor searches the machine's own network.
inline RunOptions RunnerOptions(RunOptions::Runner runner, const std::string& peer, int peerPort, int port) {
  RunOptions options;
  options.runner = runner;
  options.peerHost = peer;
  options.peerPort = peerPort;
  options.port = port;
  options.noUpnp = true;
  options.discoveryPort = 0;
  return options;
}

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a free
// port, which goes to `port`; -1 when none could be made.
inline int LoopbackSocket(int type, int& port) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  port = ntohs(at.sin_port);
  return s;
}

// What a joining side says of a host on 127.0.0.1 whose kob does not
// describe its game (the tests' stand-ins describe nothing).
inline std::string UncheckedLine(int port) {
  return "kob: could not check the game at 127.0.0.1:" + std::to_string(port) + " against yours: nothing on TCP port " +
         std::to_string(port + 1) + " describes it (the host's kob does not, or there is none)\n";
}

// One way a started program ends.
struct EndCase {
  const char* script;  // the stand-in program's last command
  int status;          // kob's exit status
  std::string err;     // what kob says on stderr
};

// A program's exit status is told as a status, also above 128, and a signal
// as a signal; kob ends with the status, or with 128 + the signal.
inline std::vector<EndCase> EndCases(const std::string& program) {
  return {
      {"exit 0", 0, ""},
      {"exit 1", 1, "kob: " + program + " ended with exit status 1\n"},
      {"exit 255", 255, "kob: " + program + " ended with exit status 255\n"},  // a joiner without a host
      {"exit 130", 130, "kob: " + program + " ended with exit status 130\n"},  // a status, though above 128
      {"exit 137", 137, "kob: " + program + " ended with exit status 137\n"},
      {"kill -KILL $$", 128 + SIGKILL, "kob: " + program + " was ended by signal 9 (Killed)\n"},
      {"kill -TERM $$", 128 + SIGTERM, "kob: " + program + " was ended by signal 15 (Terminated)\n"},
  };
}
