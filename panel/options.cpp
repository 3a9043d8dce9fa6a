// SPDX-License-Identifier: GPL-2.0-or-later
// The option items' window list, built from the item table, and the panel drawn.
#include "panel/options.h"

#include <cstdio>
#include <new>
#include <string>

#include "conio/conio.h"
#include "version.h"

using namespace conio;

// Builds the list of option items and paints the panel they stand on. The list is an array of
// slots filled from a table in index order, and the first null slot ends it for the drawing and
// freeing loops. Whether an item is on comes from its State in the list, while the numbers and
// texts beside it come from the settings globals, so the States should be loaded from the settings
// before the panel is drawn. The caller owns the list and hands it back once to be freed.
Window MainWindow(PanelX, PanelY, 70, 21, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);

namespace {

// A value field: cleared with its blanks, then, when the item is on, the
// value written over them in the same colours.
void DrawField(const Settings& settings, int item, const ValueField& field, int COL, int BAK, const char* value) {
  MainWindow.WinPrint(field.OX, field.OY, COL, BAK, field.Blank);
  if (IsOn(settings, item)) MainWindow.WinPrint(field.OX, field.OY, COL, BAK, value);
}

void DrawNumberField(const Settings& settings, int item, const ValueField& field, int COL, int BAK, int value) {
  char String[40];
  snprintf(String, sizeof String, "%i", value);
  DrawField(settings, item, field, COL, BAK, String);
}

}  // namespace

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

WindowList InitSettingsWindowList(const Settings& settings) {
  WindowList WList = InitWindowList();
  if (WList)
    for (int i = 0; i < ItemCount; ++i) WList[i]->State = FlagOf(settings, i);
  return WList;
}

void ShowSettings(WindowList WList, const Settings& settings) {
  for (int i = 0; i < ItemCount; ++i) {
    if (WList[i]->State == FlagOf(settings, i)) continue;
    WList[i]->State = FlagOf(settings, i);
    WList[i]->DrawWindow();
  }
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

void DrawPanel(WindowList WList, const Settings& settings) {
  MainWindow.WinCenter(1, 1, BLACK, WHITE, (std::string("    KOB V ") + KobVersion).c_str());

  MainWindow.WinPrint(4, 3, YELLOW, RED, "Connection Type");
  MainWindow.WinPrint(3, 9, YELLOW, RED, "Number of Players");
  MainWindow.WinPrint(7, 14, YELLOW, RED, "Game Type");
  MainWindow.WinPrint(28, 3, YELLOW, RED, "Modem-Serial");
  MainWindow.WinPrint(28, 9, YELLOW, RED, "Map Warping");
  MainWindow.WinPrint(29, 15, YELLOW, RED, "COM Port");
  MainWindow.WinPrint(50, 3, YELLOW, RED, "Other Options");

  DrawNumberField(settings, ItemTimer, TimerField, WHITE, BLACK, settings._Timer);
  DrawNumberField(settings, ItemSkill, SkillField, WHITE, BLACK, settings._Skill);
  // The number is shown as stored; a '%' in it is an ordinary character.
  DrawField(settings, ItemCall, PhoneField, WHITE, BLACK, settings._Telefono);
  MainWindow.WinPrint(27, 11, WHITE, RED, "Episode:");
  DrawNumberField(settings, ItemDoomHeretic, EpisodeField, WHITE, RED, settings._ED1);
  MainWindow.WinPrint(39, 11, WHITE, RED, "Map:");
  DrawNumberField(settings, ItemDoomHeretic, DoomMapField, WHITE, RED, settings._LD1);
  DrawNumberField(settings, ItemDoom2, Doom2MapField, WHITE, RED, settings._LD2);
  DrawNumberField(settings, ItemHexen, HexenMapField, WHITE, RED, settings._LH);
  if (IsOn(settings, ItemHexen)) DrawClassLabel(settings);
  DrawNumberField(settings, ItemTurbo, TurboField, WHITE, BLACK, settings._Turbo);

  MainWindow.WinPrint(1, 19, YELLOW, RED, "  F1: Launch Single Player  F2: Launch Multiplayer  F3: Select WADs  ");

  for (int i = 0; i < WindowListSlots && WList[i]; ++i) WList[i]->DrawWindow();
}

void DrawClassLabel(const Settings& settings) {
  textcolor(WHITE);
  textbackground(RED);
  gotoxy(ClassField.ScreenX(), ClassField.ScreenY());
  cprintf("%s", ClassField.Blank);
  gotoxy(ClassField.ScreenX(), ClassField.ScreenY());
  // A class read from KOB.CFG outside 0 to 2 has no label and shows nothing.
  cprintf("%s", ClassLabel(settings.HexenClass));
}

// The item must not be null. Row 20 counts from the panel's corner, giving screen row 22.
void DrawHelpLine(const SelectWindow* item) {
  MainWindow.WinCenter(1, 20, BLACK, WHITE, item->MensajeAsociado.c_str());
}
