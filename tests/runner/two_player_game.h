// SPDX-License-Identifier: GPL-2.0-or-later
// The hosted game the runner's unit tests of seats and counts share: alpha's
// native DOOM 2 for two players over IPX, one seat (its own) taken.
#pragma once

#include <string>

#include "net/description.h"

inline GameDescription TwoPlayerGame() {
  GameDescription d;
  d.runner = GameDescription::Native;
  d.family = GameDescription::Chocolate;
  d.game = "DOOM2";
  d.connection = GameDescription::IPX;
  d.players = 2;
  d.taken = 1;
  d.map = 1;
  d.skill = 3;
  d.iwad = {"DOOM2.WAD", 14604584, std::string(40, 'a')};
  d.port = 2342;
  d.hostName = "alpha";
  return d;
}
