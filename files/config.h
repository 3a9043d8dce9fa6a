// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.CFG, the settings file.
#pragma once

#include <string>

#include "model/settings.h"

// Reads KOB.CFG into the settings; without one, or with one that cannot be
// read, the settings keep what they hold (ConfigReadMessage says so).
int ReadConfig(Settings& settings);
// Why the last ReadConfig read no settings: 0 when it read KOB.CFG, else
// the system's reason (ENOENT and its kin when there is none).
int ConfigReadFailure();
// The line that tells the user the last ReadConfig read no settings, with
// its line end; "" when it read them.
std::string ConfigReadMessage();
// Replaces KOB.CFG with the settings; a KOB.CFG the last ReadConfig could
// not read is left as it is.
int WriteConfig(const Settings& settings);
