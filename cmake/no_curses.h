// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled in front of every source but the terminal device's (see
// cmake/Layers.cmake): curses.h and term.h declare these names, so including
// either anywhere else is an error.
#pragma once
#pragma GCC poison initscr newterm setupterm
