// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the panel layer that keeps to the rule: it includes and calls
// the window layer below it. It must build and link.
#include "window/window.h"

int DrawProbeWindow() {
  Window probe(1, 1, 10, 3, WinFrame, 15, 1, KOB_FRAME);
  return probe.DrawWindow();
}
