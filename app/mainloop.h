// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop of the panel.
#pragma once

#include <optional>

#include "model/record.h"
#include "model/settings.h"
#include "panel/options.h"

// Reads keys until Esc or a launch; the record of the launch, nothing after
// Esc (or without a window list).
std::optional<LaunchRecord> MainLoop(WindowList WList, Settings& settings, const ProcessValues& process);
