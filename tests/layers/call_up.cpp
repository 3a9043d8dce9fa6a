// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the panel layer that calls into the launch layer above it
// without its header, through a declaration of its own. It compiles, and
// kob would link it; the panel layer's link check must not.
#include "panel/options.h"

int SinglePlayer(WindowList WList);

int LaunchProbe(WindowList WList) { return SinglePlayer(WList); }
