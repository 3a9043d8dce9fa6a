// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.CFG, the settings file.
#pragma once

int ReadConfig();
int WriteConfig();
