// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/settings.h"

#include <cstring>

#include "panel/options.h"

// Holds the panel's option state in globals, gives it starting values and maps item indices to the
// on/off flags. InitVORTAN copies each flag through FlagOfItem into the window list, and keeps the
// cursor position in CurX and CurY for EndVORTAN to restore. SetDefaultSettings must run before
// InitVORTAN, because it resets those same globals.
int16_t StateSerial, StateModem, StateIPX, StateTCP;
int16_t State2Players, State3Players, State4Players;
int16_t StateCooperative, StateDeathmatch2, StateDeathmatch;
int16_t StateCom1, StateCom2, StateCom3, StateCom4;
int16_t StateHexen, StateDoomHeretic, StateDoom2;
int16_t StateAlready, StateCall, StateWait;
int16_t StateSkill, StateWadlist, StateTimer;
int16_t StateRespawning, StateNomonsters, StateTurbo;

int16_t _Turbo, _Timer, _Skill, _ED1, _LD1, _LD2, _LH;
char _Telefono[TelefonoSize];
int16_t HexenClass;
int16_t _Wads[WadMarks];

int16_t Verbose;
int _argc;
char** _pargv;
int16_t CurX, CurY;

// The extern declaration in the header gives this const array external linkage; without it the
// array would be local to this file.
const char* const Clases[3] = {"/ Fighter", "/ Cleric", "/ Mage"};

namespace {

// A number from the fictional 555 range, so a modem never dials anybody by
// accident before the user has typed a number.
constexpr const char* DefaultTelefono = "555-0100";

}  // namespace

void SetDefaultSettings() {
  // In this group and the next three, plus the Doom2 and Already ones, exactly one flag starts at
  // 1.
  StateSerial = 1, StateModem = 0, StateIPX = 0, StateTCP = 0;
  State2Players = 1, State3Players = 0, State4Players = 0;
  StateCooperative = 1, StateDeathmatch2 = 0, StateDeathmatch = 0;
  StateCom1 = 1, StateCom2 = 0, StateCom3 = 0, StateCom4 = 0;
  StateHexen = 0, StateDoomHeretic = 0, StateDoom2 = 1;
  StateAlready = 1, StateCall = 0, StateWait = 0;
  StateSkill = 0, StateWadlist = 0, StateTimer = 0;
  StateRespawning = 0, StateNomonsters = 0, StateTurbo = 0;

  _Turbo = 100, _Timer = 1, _Skill = 3, _ED1 = 1, _LD1 = 1, _LD2 = 1, _LH = 1;
  strcpy(_Telefono, DefaultTelefono);
  HexenClass = 0;
  // The list starts empty; the -1 every seven elements is how the marks line
  // of a first KOB.CFG has always looked.
  for (int i = 0; i < WadMarks; ++i) _Wads[i] = i % 7 == 0 && i < 56 ? -1 : 0;

  Verbose = 0;
  _argc = 0;
  _pargv = nullptr;
  CurX = CurY = 0;
}

// Class 2 gives "/ Mage"; -1 and 3 give "", so a bad value never indexes past Clases.
const char* ClassLabel(int hexenClass) { return hexenClass >= 0 && hexenClass <= 2 ? Clases[hexenClass] : ""; }

int16_t* FlagOfItem(int item) {
  // The position is the item index, not the declaration order: item 10 is StateDoomHeretic and
  // item 12 StateHexen. InitVORTAN dereferences every entry unchecked, so none below ItemCount may
  // be null.
  static int16_t* const flags[ItemCount] = {
      &StateSerial,   &StateModem,       &StateIPX,         &StateTCP,        &State2Players,    &State3Players,
      &State4Players, &StateCooperative, &StateDeathmatch2, &StateDeathmatch, &StateDoomHeretic, &StateDoom2,
      &StateHexen,    &StateSkill,       &StateTimer,       &StateWadlist,    &StateRespawning,  &StateNomonsters,
      &StateTurbo,    &StateCom1,        &StateCom2,        &StateCom3,       &StateCom4,        &StateAlready,
      &StateWait,     &StateCall};
  return item >= 0 && item < ItemCount ? flags[item] : nullptr;
}
