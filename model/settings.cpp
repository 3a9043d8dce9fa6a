// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/settings.h"

// Maps a HEXEN class number to its label by array position.
const char* const Clases[3] = {"/ Fighter", "/ Cleric", "/ Mage"};

const char* ClassLabel(int hexenClass) { return hexenClass >= 0 && hexenClass <= 2 ? Clases[hexenClass] : ""; }
