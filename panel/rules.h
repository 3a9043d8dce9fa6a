// SPDX-License-Identifier: GPL-2.0-or-later
// Selection rules and value entry.
#pragma once

#include <cstdint>

#include "panel/options.h"

int CheckSelection(WindowList WList, int Selec);
// Non-digits become blanks (in place), then the first number; 0 or none gives Defecto.
int16_t TransText(char* Texto, int Defecto);
// Copies only the digits of Texto into Auxiliar (room for them and the zero).
int TransNumero(const char* Texto, char* Auxiliar);
int SelectClass();
