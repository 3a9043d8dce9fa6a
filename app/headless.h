// SPDX-License-Identifier: GPL-2.0-or-later
// kob --serve without a terminal: the launch F2 makes of KOB.CFG's settings, made without the panel.
#pragma once

#include "model/record.h"
#include "model/settings.h"
#include "runner/runner.h"

// Reads KOB.CFG in the current directory and makes the launch F2 would make
// of its settings, with no option item built and nothing drawn: the launch
// files written, `launched` filled in, KOB.CFG never rewritten. The relay carries IPX games alone, so any other
// connection is refused, as the relay refuses it, before a file is touched
// (a TCP/IP launch would ask for the computers). Returns 0, or 1 after one
// line on stderr (no KOB.CFG, one that cannot be read, no IPX game); a
// launch file that cannot be written ends kob through Error.
int LaunchWithoutPanel(const RunOptions& options, const ProcessValues& process, LaunchRecord& launched);
