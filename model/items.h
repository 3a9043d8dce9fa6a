// SPDX-License-Identifier: GPL-2.0-or-later
// The 26 option items: one table says what each is (caption, place, help
// line, the flag it shows, where the arrows lead from it, its KOB.CFG key).
#pragma once

#include <array>
#include <cstdint>

#include "model/settings.h"

// Item indices, in the order the panel builds them.
enum Item {
  ItemSerial = 0,
  ItemModem,
  ItemIPX,
  ItemTCP,
  Item2Players,
  Item3Players,
  Item4Players,
  ItemCooperative,
  ItemDeathmatch2,
  ItemDeathmatch,
  ItemDoomHeretic,
  ItemDoom2,
  ItemHexen,
  ItemSkill,
  ItemTimer,
  ItemWadlist,
  ItemRespawning,
  ItemNomonsters,
  ItemTurbo,
  ItemCom1,
  ItemCom2,
  ItemCom3,
  ItemCom4,
  ItemAlready,
  ItemWait,
  ItemCall,
  ItemCount  // 26
};

enum Direction { Up = 0, Right, Down, Left };

struct ItemEntry {
  const char* Texto;  // caption, trailing blanks included: they belong to the focus bar
  int Column, Row;    // screen position of the marker
  const char* MensajeAsociado;
  int16_t Settings::*Flag;  // the flag of the settings record the item shows
  int Moves[4];             // the item the focus goes to on Up, Right, Down, Left
  const char* Key;          // the flag's key word in KOB.CFG
};

extern const ItemEntry ItemTable[ItemCount];

// The navigation table, made of the items' moves: for each item, the item
// focused by Up, Right, Down, Left.
using MoveTable = std::array<std::array<int, 4>, ItemCount>;
extern const MoveTable Movimiento;

// The flag of an item (0 to 25) in a settings record.
int16_t& FlagOf(Settings& settings, int item);
int16_t FlagOf(const Settings& settings, int item);
// True when the item's flag is on (exactly 1).
bool IsOn(const Settings& settings, int item);
