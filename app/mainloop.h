// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop of the panel and the table it moves the focus by.
#pragma once

#include "panel/options.h"

// The navigation table: for each item, the item focused by Up, Right, Down, Left.
extern const int Movimiento[ItemCount][4];

int MainLoop(WindowList WList);
