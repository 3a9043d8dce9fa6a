// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the files layer that includes a header of the panel. It must
// not compile.
#include "panel/options.h"

int PanelProbe() { return FinishWindowList(nullptr); }
