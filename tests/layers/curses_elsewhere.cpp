// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the console layer outside the terminal device that includes
// curses.h. It must not compile.
#include <curses.h>

#include "conio/console.h"

int CursesProbe() { return COLS; }
