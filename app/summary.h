// SPDX-License-Identifier: GPL-2.0-or-later
// The few lines kob prints on stdout after a launch, once the terminal is
// restored: what KOBLAN.BAT starts, what the game gets, and how to run it.
#pragma once

#include <string>

#include "model/record.h"
#include "runner/runner.h"

// The summary of the launch, each line ending in "\n"; "" when nothing was
// launched (Esc). Without a runner it ends with how to run KOBLAN.BAT; a
// runner says itself what it starts, or on stderr why it cannot.
std::string LaunchSummary(const LaunchRecord& launch, const RunOptions& options);
