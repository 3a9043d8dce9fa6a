// SPDX-License-Identifier: GPL-2.0-or-later
// The window list of option items, the panel layout, and the items shown
// as the settings hold them.
#pragma once

#include "model/items.h"
#include "model/settings.h"
#include "window/window.h"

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

WindowList InitWindowList();
// The window list with each item's State taken from the settings, as
// start-up builds it. Nothing is drawn.
WindowList InitSettingsWindowList(const Settings& settings);
int FinishWindowList(WindowList WList);
// The items shown as the settings hold them: each item whose State differs
// from its flag takes the flag and is drawn again.
void ShowSettings(WindowList WList, const Settings& settings);

// Start-up drawing: title row, headings, value fields, key line, items.
void DrawPanel(WindowList WList, const Settings& settings);
// The HEXEN class label beside the map field: cleared, then the class's
// label written, white on red.
void DrawClassLabel(const Settings& settings);
// The help line for one item (row 22).
void DrawHelpLine(const SelectWindow* item);
