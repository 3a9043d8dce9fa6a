// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "panel/options.h"

// The navigation table: for each item, the item focused by Up, Right, Down, Left.
extern const int Movimiento[ItemCount][4];

int MainLoop(WindowList WList);
