// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the files layer that includes a header of the window layer:
// the file formats know no widget. It must not compile.
#include "window/window.h"

int WindowProbe() { return Window(1, 1, 10, 3, WinFrame, 15, 1, KOB_FRAME).DrawWindow(); }
