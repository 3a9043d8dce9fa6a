// SPDX-License-Identifier: GPL-2.0-or-later
// The settings record: the option state of the panel, as process-wide values.
#pragma once

#include <cstdint>

// On/off flags, in the order KOB.CFG stores them.
extern int16_t StateSerial, StateModem, StateIPX, StateTCP;
extern int16_t State2Players, State3Players, State4Players;
extern int16_t StateCooperative, StateDeathmatch2, StateDeathmatch;
extern int16_t StateCom1, StateCom2, StateCom3, StateCom4;
extern int16_t StateHexen, StateDoomHeretic, StateDoom2;
extern int16_t StateAlready, StateCall, StateWait;
extern int16_t StateSkill, StateWadlist, StateTimer;
extern int16_t StateRespawning, StateNomonsters, StateTurbo;

// Values.
extern int16_t _Turbo, _Timer, _Skill, _ED1, _LD1, _LD2, _LH;
constexpr int TelefonoSize = 30;  // 29 characters and the terminating zero
extern char _Telefono[TelefonoSize];
extern int16_t HexenClass;
constexpr int WadMarks = 64;
extern int16_t _Wads[WadMarks];  // row indices, ascending, ended by -1

// Process state, not stored.
extern int16_t Verbose;
extern int _argc;
extern char** _pargv;
extern int16_t CurX, CurY;

// Puts every field back to its default. The program calls it once at start.
void SetDefaultSettings();

// The HEXEN class labels; ClassLabel gives "" for a class outside 0 to 2.
extern const char* const Clases[3];
const char* ClassLabel(int hexenClass);

// The flag of each option item, by item index (0 to 25).
int16_t* FlagOfItem(int item);
