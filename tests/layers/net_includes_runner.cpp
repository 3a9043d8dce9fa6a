// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the network layer that includes a header of the runner layer
// above it. It must not compile.
#include "runner/runner.h"

int RunnerProbe(const RunOptions& options) { return HostingPort(options); }
