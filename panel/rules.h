// SPDX-License-Identifier: GPL-2.0-or-later
// Space or Enter on an item: the settings switched by the selection rules,
// the items shown as they now stand, and the value entry.
#pragma once

#include "model/settings.h"
#include "panel/options.h"

// The item Selec switched (SwitchItem), the items redrawn that changed, the
// fields of what went off cleared, and the value that came on asked for.
int CheckSelection(WindowList WList, Settings& settings, int Selec);
int SelectClass();
