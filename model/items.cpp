// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/items.h"

// The moves follow the screen: three columns of items, wrapping at the edges
// to the other side of the panel or to the other end of the same column.
constexpr ItemEntry ItemTable[ItemCount] = {
    // caption, column, row, help line, flag, {Up, Right, Down, Left}, KOB.CFG key
    {"Serial Cable  ",
     7,
     6,
     "Enables you to play across a Serial Cable",
     &Settings::StateSerial,
     {9, 23, 1, 13},
     "SERIAL"},
    {"Modem         ", 7, 7, "Enables you to play across a Modem", &Settings::StateModem, {0, 24, 2, 15}, "MODEM"},
    {"IPX Network   ", 7, 8, "Enables you to play across an IPX Network", &Settings::StateIPX, {1, 25, 3, 14}, "IPX"},
    {"TCP/IP Network",
     7,
     9,
     "Enables you to play across INTERNET (or other TCP/IP Networks)",
     &Settings::StateTCP,
     {2, 25, 4, 16},
     "TCP"},
    {"2 Players     ", 7, 12, "2 Player game (OK)", &Settings::State2Players, {3, 10, 5, 18}, "2PLAYERS"},
    {"3 Players     ", 7, 13, "3 Player game (quite cool)", &Settings::State3Players, {4, 11, 6, 18}, "3PLAYERS"},
    {"4 Players     ", 7, 14, "4 Player game (Mayhem)", &Settings::State4Players, {5, 12, 7, 18}, "4PLAYERS"},
    {"Cooperative   ",
     7,
     17,
     "You and your buddies against the monsters",
     &Settings::StateCooperative,
     {6, 19, 8, 18},
     "COOPERATIVE"},
    {"Deathmatch 2.0", 7, 18, "Objects respawn", &Settings::StateDeathmatch2, {7, 20, 9, 18}, "DEATHMATCH2"},
    {"Old Deathmatch", 7, 19, "DOOM I V1.2 Rules", &Settings::StateDeathmatch, {8, 20, 0, 18}, "DEATHMATCH"},
    {"Doom/Heretic ", 27, 12, "Play with DOOM or HERETIC", &Settings::StateDoomHeretic, {25, 18, 11, 4}, "DOOM"},
    {"Doom 2 Map", 27, 14, "Play with DOOM 2", &Settings::StateDoom2, {10, 18, 12, 5}, "DOOM2"},
    {"Hexen Map", 27, 15, "Play with HEXEN", &Settings::StateHexen, {11, 18, 19, 6}, "HEXEN"},
    {"Skill:", 51, 6, "Choose difficulty level", &Settings::StateSkill, {18, 0, 15, 23}, "SKILL"},
    {"Timer:", 51, 8, "You will exit the level after X minutes", &Settings::StateTimer, {15, 2, 16, 25}, "TIMER"},
    {"Use WAD list   ",
     51,
     7,
     "Enables the WAD List (press F3 to select levels)",
     &Settings::StateWadlist,
     {13, 1, 14, 24},
     "WADLIST"},
    {"Respawning     ",
     51,
     9,
     "Monsters appear again after dying",
     &Settings::StateRespawning,
     {14, 3, 17, 25},
     "RESPAWN"},
    {"No monsters    ",
     51,
     10,
     "Disables the monsters in the game",
     &Settings::StateNomonsters,
     {16, 3, 18, 10},
     "NOMONSTER"},
    {"Turbo:", 51, 11, "Makes the players run faster [1-240]", &Settings::StateTurbo, {17, 4, 13, 10}, "TURBO"},
    {"COM 1", 27, 18, "Selects COM 1 for modem and serial play", &Settings::StateCom1, {12, 21, 20, 7}, "COM1"},
    {"COM 2", 27, 19, "Selects COM 2 for modem and serial play", &Settings::StateCom2, {19, 22, 23, 8}, "COM2"},
    {"COM 3", 39, 18, "Selects COM 3 for modem and serial play", &Settings::StateCom3, {12, 18, 22, 19}, "COM3"},
    {"COM 4", 39, 19, "Selects COM 4 for modem and serial play", &Settings::StateCom4, {21, 18, 23, 20}, "COM4"},
    {"Already Connected",
     27,
     6,
     "Select if you're already connected with the other player",
     &Settings::StateAlready,
     {20, 13, 24, 0},
     "ALREADY"},
    {"Wait for call",
     27,
     7,
     "Select if the other player is going to connect with you",
     &Settings::StateWait,
     {23, 15, 25, 1},
     "WAIT"},
    {"Call:", 27, 8, "Select for calling a number", &Settings::StateCall, {24, 14, 10, 2}, "CALL"},
};

namespace {

// Copies the four neighbours of each item out of ItemTable, so a move is edited in one place, the
// item's own row. A result is an index into ItemTable, which makes the order of the rows part of
// the data: inserting or moving a row means renumbering the Moves that point past it.
constexpr MoveTable MovesOfItems() {
  // The braces matter: before C++20 a constexpr function may not declare a variable without
  // initialising it.
  MoveTable moves{};
  // Direction d counts 0 up, 1 right, 2 down, 3 left. For item 3, TCP/IP Network, moves[3][1]
  // becomes 25, the Call item. Moves need not be symmetric: left from 25 gives 2, not 3.
  for (int i = 0; i < ItemCount; ++i)
    for (int d = 0; d < 4; ++d) moves[i][d] = ItemTable[i].Moves[d];
  return moves;
}

}  // namespace

// Worked out at compile time, so it is ready before any code runs at start-up.
constexpr MoveTable Movimiento = MovesOfItems();

// Flag is a pointer to a member of Settings, so the reference is to the field inside the caller's
// object: writing through it changes that setting, and it lasts only as long as the object. Item 4
// gives State2Players. The index is not checked and must lie from 0 to ItemCount - 1.
int16_t& FlagOf(Settings& settings, int item) { return settings.*ItemTable[item].Flag; }

// Chosen for const settings; it hands back a copy, so the caller can read the flag but not set it.
int16_t FlagOf(const Settings& settings, int item) { return settings.*ItemTable[item].Flag; }

// Exactly 1 counts as on; any other value, such as 2 or -1, reads as off. ComOf and ComLinesOf
// pass ItemCom1 + port - 1, so the four COM rows must stay adjacent and in port order.
bool IsOn(const Settings& settings, int item) { return FlagOf(settings, item) == 1; }
