// SPDX-License-Identifier: GPL-2.0-or-later
// Program lifecycle: start-up and shutdown.
#pragma once

#include "panel/options.h"

WindowList InitVORTAN();
int EndVORTAN(WindowList WList);
