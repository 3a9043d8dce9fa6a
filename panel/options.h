// SPDX-License-Identifier: GPL-2.0-or-later
// The window list of option items and the panel layout.
#pragma once

#include "window/window.h"

// Item indices of the window list.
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
constexpr int WindowListSlots = 80;

using WindowList = SelectWindow**;

// The panel frame, built before main runs (it saves the screen as it was when
// the program started). Its corner stands at (PanelX, PanelY).
extern Window MainWindow;
constexpr int PanelX = 5, PanelY = 2;

// A value field beside an item, where the panel shows a typed value: its
// position relative to the panel frame (as WinPrint takes it) and the blanks
// that clear it. ScreenX and ScreenY give the same place as gotoxy takes it.
struct ValueField {
  int OX, OY;
  const char* Blank;
  constexpr int ScreenX() const { return PanelX + OX; }
  constexpr int ScreenY() const { return PanelY + OY; }
};
constexpr ValueField SkillField{57, 4, "  "};
constexpr ValueField TimerField{57, 6, "   "};
constexpr ValueField TurboField{57, 9, "    "};
constexpr ValueField PhoneField{28, 7, "               "};
constexpr ValueField EpisodeField{36, 11, "  "};
constexpr ValueField DoomMapField{44, 11, "   "};
constexpr ValueField Doom2MapField{37, 12, "   "};
constexpr ValueField HexenMapField{36, 13, "   "};
constexpr ValueField ClassField{39, 13, "          "};  // the HEXEN class label

// True when item i of the list is on (its State exactly 1).
bool IsOn(WindowList WList, int i);

WindowList InitWindowList();
// The window list with each item's State taken from the settings record, as
// start-up builds it. Nothing is drawn, so it serves without a console too.
WindowList InitSettingsWindowList();
int FinishWindowList(WindowList WList);

// Start-up drawing: title row, headings, value fields, key line, items.
void DrawPanel(WindowList WList);
// The HEXEN class label beside the map field: cleared, then the class's
// label written, white on red.
void DrawClassLabel();
// The help line for one item (row 22).
void DrawHelpLine(const SelectWindow* item);
