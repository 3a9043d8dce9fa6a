// SPDX-License-Identifier: GPL-2.0-or-later
// The window list of option items and the panel layout.
#pragma once

#include "window/window.h"

// Item indices of the window list.
enum Item {
  ItemSerial = 0, ItemModem, ItemIPX, ItemTCP,
  Item2Players, Item3Players, Item4Players,
  ItemCooperative, ItemDeathmatch2, ItemDeathmatch,
  ItemDoomHeretic, ItemDoom2, ItemHexen,
  ItemSkill, ItemTimer, ItemWadlist, ItemRespawning, ItemNomonsters, ItemTurbo,
  ItemCom1, ItemCom2, ItemCom3, ItemCom4,
  ItemAlready, ItemWait, ItemCall,
  ItemCount  // 26
};
constexpr int WindowListSlots = 80;

using WindowList = SelectWindow**;

// The panel frame, built before main runs (it saves the screen as it was when
// the program started).
extern Window MainWindow;

// True when item i of the list is on (its State exactly 1).
bool IsOn(WindowList WList, int i);

WindowList InitWindowList();
int FinishWindowList(WindowList WList);

// Start-up drawing: title row, headings, value fields, key line, items.
void DrawPanel(WindowList WList);
// The help line for one item (row 22).
void DrawHelpLine(const SelectWindow* item);
