// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.CFG, the settings file.
#pragma once

// Reads KOB.CFG into the settings record; without one, or with one that
// cannot be read, the settings keep what they hold and the console says so.
int ReadConfig();
// Why the last ReadConfig read no settings: 0 when it read KOB.CFG, else
// the system's reason (ENOENT and its kin when there is none).
int ConfigReadFailure();
int WriteConfig();
