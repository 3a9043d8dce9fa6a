// SPDX-License-Identifier: GPL-2.0-or-later
// The runners' options: the hosting port and the wait's bound.
#include "runner/runner.h"

#include "net/peer.h"

int DefaultPort(RunOptions::Runner runner) {
  return runner == RunOptions::DosBox ? DosBoxDefaultPort : EngineDefaultPort;
}

int HostingPort(const RunOptions& options) { return options.port ? options.port : DefaultPort(options.runner); }

int ParseWaitSeconds(const std::string& text) { return ParseBoundedNumber(text, 1, LongestWaitSeconds); }
