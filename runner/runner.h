// SPDX-License-Identifier: GPL-2.0-or-later
// The runners of a written launch: after the panel has ended, they start
// what KOBLAN.BAT would start under DOS, in DOSBox or in a native engine.
#pragma once

#include <string>
#include <vector>

#include "launch/launch.h"

// kob's own options that choose and steer a runner.
struct RunOptions {
  enum Runner { NoRunner, DosBox, Native };
  Runner runner = NoRunner;
  std::string peerHost;  // --peer HOST[:PORT]: the computer to join; "" to host
  int peerPort = 0;      // its port, 0 for the runner's default
  int port = 0;          // --port N: the port of the hosting side, 0 for the default
  bool noUpnp = false;   // --no-upnp: ask no router to open the hosting side's port
};

// Starts the program (looked up on PATH) with exactly these arguments, no
// shell in between, and waits for it. Returns its exit status (128 + the
// signal number when a signal ended it); -1 when it could not be started,
// with the reason in why and its error number in errno (ENOENT: not found).
// While it runs, kob ignores SIGINT and SIGQUIT; the program gets them.
int RunProgram(const std::vector<std::string>& argv, std::string& why);

// Each runner starts the launch the panel has written, after the terminal
// has been restored, and returns the exit status kob ends with. A runner that
// cannot start the launch says why in one line on stderr and returns non-zero.
int RunDosBox(const LaunchRecord& launch, const RunOptions& options);
int RunNative(const LaunchRecord& launch, const RunOptions& options);
