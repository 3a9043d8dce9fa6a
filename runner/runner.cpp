// SPDX-License-Identifier: GPL-2.0-or-later
// The runners' options: the hosting port and the wait's bound.
#include "runner/runner.h"

#include "net/peer.h"

int HostingPort(const RunOptions& options) {
  if (options.port) return options.port;
  return options.runner == RunOptions::DosBox ? DosBoxDefaultPort : EngineDefaultPort;
}

int ParseWaitSeconds(const std::string& text) { return ParseBoundedNumber(text, 1, LongestWaitSeconds); }
