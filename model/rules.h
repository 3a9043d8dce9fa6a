// SPDX-License-Identifier: GPL-2.0-or-later
// The selection rules: what switching an item does to the settings, and
// which value, if any, the panel must then ask for.
#pragma once

#include <cstdint>
#include <string>

#include "model/settings.h"

// The value the panel asks for once an item has been switched.
enum class ValueEntry {
  None,
  EpisodeAndMap,     // Doom/Heretic came on
  Doom2Map,          // Doom 2 came on
  HexenMapAndClass,  // Hexen came on
  Skill,
  Timer,
  Turbo,
  Phone,  // Call came on
};

// Space or Enter on an item: its flag toggled (0 and 1 swap, any other value
// stays), then the rules applied: a group holds one choice at a time, a
// serial cable or a modem joins two players, a cable is always connected.
// An index outside 0 to 25 changes nothing.
ValueEntry SwitchItem(Settings& settings, int item);

// The number typed into a value field: non-digits become blanks (in place),
// then the first number; 0 or none gives Defecto.
int16_t TransText(char* Texto, int Defecto);
// Copies only the digits of Texto into Auxiliar (room for them and the zero).
int TransNumero(const char* Texto, char* Auxiliar);
// The digits of the number to call, as the modem gets them.
std::string DialDigits(const Settings& settings);
