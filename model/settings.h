// SPDX-License-Identifier: GPL-2.0-or-later
// The settings record as one value: the option state the panel shows, KOB.CFG
// keeps and the launches read, and the program's process values beside it.
#pragma once

#include <cstdint>

constexpr int TelefonoSize = 30;  // 29 characters and the terminating zero
constexpr int WadMarks = 64;

struct Settings {
  // On/off flags, in the order KOB.CFG stores them.
  int16_t StateSerial = 1, StateModem = 0, StateIPX = 0, StateTCP = 0;
  int16_t State2Players = 1, State3Players = 0, State4Players = 0;
  int16_t StateCooperative = 1, StateDeathmatch2 = 0, StateDeathmatch = 0;
  int16_t StateCom1 = 1, StateCom2 = 0, StateCom3 = 0, StateCom4 = 0;
  int16_t StateHexen = 0, StateDoomHeretic = 0, StateDoom2 = 1;
  int16_t StateAlready = 1, StateCall = 0, StateWait = 0;
  int16_t StateSkill = 0, StateWadlist = 0, StateTimer = 0;
  int16_t StateRespawning = 0, StateNomonsters = 0, StateTurbo = 0;

  // Values.
  int16_t _Turbo = 100, _Timer = 1, _Skill = 3, _ED1 = 1, _LD1 = 1, _LD2 = 1, _LH = 1;
  // A number from the fictional 555 range, so a modem never dials anybody by
  // accident before the user has typed a number.
  char _Telefono[TelefonoSize] = "555-0100";
  int16_t HexenClass = 0;
  // Row indices, ascending, ended by -1. The list starts empty; the -1 every
  // seven elements is how the marks line of a first KOB.CFG has always looked.
  int16_t _Wads[WadMarks] = {-1, 0, 0, 0, 0, 0,  0,  -1, 0, 0, 0, 0, 0, 0,  -1, 0, 0, 0, 0, 0, 0,  -1,
                             0,  0, 0, 0, 0, 0,  -1, 0,  0, 0, 0, 0, 0, -1, 0,  0, 0, 0, 0, 0, -1, 0,
                             0,  0, 0, 0, 0, -1, 0,  0,  0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0};
};

// What the program keeps of its own start, not stored: -verbose, the command
// line as main received it, and the cursor at start (restored at the end).
struct ProcessValues {
  int16_t Verbose = 0;
  int _argc = 0;
  char** _pargv = nullptr;
  int16_t CurX = 0, CurY = 0;
  // A runner joins a host named or found for it (--peer, --join), which has
  // a connection of its own: F2 on TCP/IP writes no launch and opens no
  // computer picker, and the record leaves the connection to the host.
  bool connectionFromHost = false;
};

// The HEXEN class labels; ClassLabel gives "" for a class outside 0 to 2.
extern const char* const Clases[3];
const char* ClassLabel(int hexenClass);
