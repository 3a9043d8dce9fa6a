// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the panel layer that includes a header of the launch layer
// above it. It must not compile.
#include "launch/launch.h"

int LaunchProbe(WindowList WList) { return SinglePlayer(WList); }
