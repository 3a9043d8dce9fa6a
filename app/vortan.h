// SPDX-License-Identifier: GPL-2.0-or-later
// Program lifecycle: start-up and shutdown.
#pragma once

#include "model/settings.h"
#include "panel/options.h"

// KOB.CFG read into the settings; when it gave none, the console says so on
// its bottom row.
void LoadSettings(Settings& settings);
// Start-up: the settings read, the cursor kept in process, KOBLAN.BAT
// emptied, the panel drawn. An Error from then on saves the settings first.
WindowList InitVORTAN(Settings& settings, ProcessValues& process);
int EndVORTAN(WindowList WList, const Settings& settings, const ProcessValues& process);
