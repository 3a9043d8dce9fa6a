// SPDX-License-Identifier: GPL-2.0-or-later
// The option items (caption, place, help line), their window list, and the panel drawn.
#include "panel/options.h"

#include <cstdio>
#include <new>
#include <string>

#include "conio/conio.h"
#include "panel/settings.h"
#include "version.h"

using namespace conio;

// Builds the list of option items and paints the panel they stand on. The list is an array of
// slots filled from a table in index order, and the first null slot ends it for the drawing and
// freeing loops. Whether an item is on comes from its State in the list, while the numbers and
// texts beside it come from the settings globals, so the States should be loaded from the settings
// before the panel is drawn. The caller owns the list and hands it back once to be freed.
Window MainWindow(PanelX, PanelY, 70, 21, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);

namespace {

// Positions here are screen coordinates, unlike the panel-relative ones of ValueField: Skill sits
// at 51, 6 and its field at 57 + 5, 4 + 2, that is 62, 6, on the same row.
struct ItemEntry {
  const char* Texto;  // caption, trailing blanks included: they belong to the focus bar
  int Column, Row;    // screen position of the marker
  const char* MensajeAsociado;
};

// The rows must keep the order of the Item enum, because the row's index becomes the slot and
// every lookup by item relies on it.
const ItemEntry ItemTable[ItemCount] = {
    {"Serial Cable  ", 7, 6, "Enables you to play across a Serial Cable"},
    {"Modem         ", 7, 7, "Enables you to play across a Modem"},
    {"IPX Network   ", 7, 8, "Enables you to play across an IPX Network"},
    {"TCP/IP Network", 7, 9, "Enables you to play across INTERNET (or other TCP/IP Networks)"},
    {"2 Players     ", 7, 12, "2 Player game (OK)"},
    {"3 Players     ", 7, 13, "3 Player game (quite cool)"},
    {"4 Players     ", 7, 14, "4 Player game (Mayhem)"},
    {"Cooperative   ", 7, 17, "You and your buddies against the monsters"},
    {"Deathmatch 2.0", 7, 18, "Objects respawn"},
    {"Old Deathmatch", 7, 19, "DOOM I V1.2 Rules"},
    {"Doom/Heretic ", 27, 12, "Play with DOOM or HERETIC"},
    {"Doom 2 Map", 27, 14, "Play with DOOM 2"},
    {"Hexen Map", 27, 15, "Play with HEXEN"},
    {"Skill:", 51, 6, "Choose difficulty level"},
    {"Timer:", 51, 8, "You will exit the level after X minutes"},
    {"Use WAD list   ", 51, 7, "Enables the WAD List (press F3 to select levels)"},
    {"Respawning     ", 51, 9, "Monsters appear again after dying"},
    {"No monsters    ", 51, 10, "Disables the monsters in the game"},
    {"Turbo:", 51, 11, "Makes the players run faster [1-240]"},
    {"COM 1", 27, 18, "Selects COM 1 for modem and serial play"},
    {"COM 2", 27, 19, "Selects COM 2 for modem and serial play"},
    {"COM 3", 39, 18, "Selects COM 3 for modem and serial play"},
    {"COM 4", 39, 19, "Selects COM 4 for modem and serial play"},
    {"Already Connected", 27, 6, "Select if you're already connected with the other player"},
    {"Wait for call", 27, 7, "Select if the other player is going to connect with you"},
    {"Call:", 27, 8, "Select for calling a number"},
};

// A value field: cleared with its blanks, then, when the item is on, the
// value written over them in the same colours.
void DrawField(WindowList WList, int item, const ValueField& field, int COL, int BAK, const char* value) {
  // Blanks go first so that a shorter value leaves no old digits: 5 written over 240 would read
  // 540.
  MainWindow.WinPrint(field.OX, field.OY, COL, BAK, field.Blank);
  if (IsOn(WList, item)) MainWindow.WinPrint(field.OX, field.OY, COL, BAK, value);
}

void DrawNumberField(WindowList WList, int item, const ValueField& field, int COL, int BAK, int value) {
  char String[40];
  snprintf(String, sizeof String, "%i", value);
  DrawField(WList, item, field, COL, BAK, String);
}

}  // namespace

// The index must be below ItemCount, since the slots after the items are null and are not checked
// here.
bool IsOn(WindowList WList, int i) { return WList[i]->State == 1; }

WindowList InitWindowList() {
  WindowList TablaVentanas = new (std::nothrow) SelectWindow*[WindowListSlots];
  if (!TablaVentanas) {
    Message("InitWindowList(): Error al inicializar tabla de ventanas");
    return nullptr;
  }
  // The 54 slots after the 26 items stay null, which is what stops the loops that walk the list.
  for (int i = 0; i < WindowListSlots; ++i) TablaVentanas[i] = nullptr;

  for (int i = 0; i < ItemCount; ++i) {
    const ItemEntry& entry = ItemTable[i];
    TablaVentanas[i] = new (std::nothrow)
        SelectWindow(entry.Column, entry.Row, 10, 0, 0, WHITE, RED, "", entry.Texto, entry.MensajeAsociado);
    if (!TablaVentanas[i]) {
      // A list with a missing item must not be used: give back what was made
      // and fail like the table itself.
      for (int j = 0; j < i; ++j) delete TablaVentanas[j];
      delete[] TablaVentanas;
      Message("InitWindowList(): Error al inicializar tabla de ventanas");
      return nullptr;
    }
  }
  return TablaVentanas;
}

// A null list is passed on to the caller; InitWindowList has already shown the message.
WindowList InitSettingsWindowList() {
  WindowList WList = InitWindowList();
  if (WList)
    for (int i = 0; i < ItemCount; ++i) WList[i]->State = *FlagOfItem(i);
  return WList;
}

// Frees the items and then the array, so the caller's pointer must not be used afterwards. Returns
// 0, or -1 for a null list.
int FinishWindowList(WindowList WList) {
  if (!WList) {
    Message("FinishWindowList(): Pasado como par\xA0metro NULL\n");
    return -1;
  }
  // The bound is tested before the slot is read, so a list with no null slot would also end
  // properly.
  for (int i = 0; i < WindowListSlots && WList[i]; ++i) delete WList[i];
  delete[] WList;
  return 0;
}

void DrawPanel(WindowList WList) {
  MainWindow.WinCenter(1, 1, BLACK, WHITE, (std::string("    KOB V ") + KobVersion).c_str());

  MainWindow.WinPrint(4, 3, YELLOW, RED, "Connection Type");
  MainWindow.WinPrint(3, 9, YELLOW, RED, "Number of Players");
  MainWindow.WinPrint(7, 14, YELLOW, RED, "Game Type");
  MainWindow.WinPrint(28, 3, YELLOW, RED, "Modem-Serial");
  MainWindow.WinPrint(28, 9, YELLOW, RED, "Map Warping");
  MainWindow.WinPrint(29, 15, YELLOW, RED, "COM Port");
  MainWindow.WinPrint(50, 3, YELLOW, RED, "Other Options");

  DrawNumberField(WList, ItemTimer, TimerField, WHITE, BLACK, _Timer);
  DrawNumberField(WList, ItemSkill, SkillField, WHITE, BLACK, _Skill);
  // The number is shown as stored; a '%' in it is an ordinary character.
  DrawField(WList, ItemCall, PhoneField, WHITE, BLACK, _Telefono);
  MainWindow.WinPrint(27, 11, WHITE, RED, "Episode:");
  // Episode and map both depend on the one Doom/Heretic item, so they appear or stay blank
  // together.
  DrawNumberField(WList, ItemDoomHeretic, EpisodeField, WHITE, RED, _ED1);
  MainWindow.WinPrint(39, 11, WHITE, RED, "Map:");
  DrawNumberField(WList, ItemDoomHeretic, DoomMapField, WHITE, RED, _LD1);
  DrawNumberField(WList, ItemDoom2, Doom2MapField, WHITE, RED, _LD2);
  DrawNumberField(WList, ItemHexen, HexenMapField, WHITE, RED, _LH);
  // The map field covers columns 36 to 38 and the label starts at 39, so neither wipes the other.
  if (IsOn(WList, ItemHexen)) DrawClassLabel();
  DrawNumberField(WList, ItemTurbo, TurboField, WHITE, BLACK, _Turbo);

  MainWindow.WinPrint(1, 19, YELLOW, RED, "  F1: Launch Single Player  F2: Launch Multiplayer  F3: Select WADs  ");

  for (int i = 0; i < WindowListSlots && WList[i]; ++i) WList[i]->DrawWindow();
}

void DrawClassLabel() {
  textcolor(WHITE);
  textbackground(RED);
  gotoxy(ClassField.ScreenX(), ClassField.ScreenY());
  cprintf("%s", ClassField.Blank);
  // Printing the blanks moved the cursor ten columns on, so it has to return before the label is
  // written.
  gotoxy(ClassField.ScreenX(), ClassField.ScreenY());
  // A class read from KOB.CFG outside 0 to 2 has no label and shows nothing.
  cprintf("%s", ClassLabel(HexenClass));
}

// The item must not be null. Row 20 counts from the panel's corner, giving screen row 22.
void DrawHelpLine(const SelectWindow* item) {
  MainWindow.WinCenter(1, 20, BLACK, WHITE, item->MensajeAsociado.c_str());
}
