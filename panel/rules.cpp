// SPDX-License-Identifier: GPL-2.0-or-later
// What the panel shows and asks once the selection rules have switched an item.
#include "panel/rules.h"

#include <cstdint>

#include "conio/conio.h"
#include "model/items.h"
#include "model/rules.h"
#include "window/menu.h"

using namespace conio;

namespace {

// Blanks that clear the HEXEN map and the class label together.
constexpr const char* Blanks15 = "               ";
constexpr const char* Blanks18 = "                  ";

// The entry buffer: cgets keeps the limit in byte 0 and the count in byte 1.
constexpr int EntrySize = 80;

// Reads one line of at most Limit characters at the field, white on black,
// with the cursor shown while the user types. Fields that may hold an old
// value are blanked first.
char* ReadEntry(const ValueField& field, bool clearFirst, int Limit, char* Texto) {
  gotoxy(field.ScreenX(), field.ScreenY());
  textcolor(WHITE);
  textbackground(BLACK);
  if (clearFirst) {
    cprintf("%s", field.Blank);
    gotoxy(field.ScreenX(), field.ScreenY());
  }
  _setcursortype(2);
  Texto[0] = static_cast<char>(Limit + 1);
  char* typed = cgets(Texto);
  _setcursortype(0);
  return typed;
}

// Blanks a field, on the given background.
void ClearField(const ValueField& field, int background) {
  MainWindow.WinPrint(field.OX, field.OY, WHITE, background, field.Blank);
}

// Redraws a field with its number, white on the given background.
void ShowNumber(const ValueField& field, int background, int value) {
  textcolor(WHITE);
  textbackground(background);
  gotoxy(field.ScreenX(), field.ScreenY());
  cprintf("%s", field.Blank);
  gotoxy(field.ScreenX(), field.ScreenY());
  cprintf("%i", value);
}

int16_t OneTo(int16_t value, int top) { return value < 1 || value > top ? 1 : value; }

void EnterEpisodeAndMap(Settings& s, char* Texto) {
  s._ED1 = OneTo(TransText(ReadEntry(EpisodeField, true, 1, Texto), 1), 4);
  ShowNumber(EpisodeField, RED, s._ED1);
  s._LD1 = OneTo(TransText(ReadEntry(DoomMapField, true, 1, Texto), 1), 9);
  ShowNumber(DoomMapField, RED, s._LD1);
}

void EnterDoom2Map(Settings& s, char* Texto) {
  s._LD2 = OneTo(TransText(ReadEntry(Doom2MapField, true, 2, Texto), 1), 32);
  ShowNumber(Doom2MapField, RED, s._LD2);
}

void EnterHexenMapAndClass(Settings& s, char* Texto) {
  s._LH = OneTo(TransText(ReadEntry(HexenMapField, true, 2, Texto), 1), 32);
  ShowNumber(HexenMapField, RED, s._LH);

  s.HexenClass = static_cast<int16_t>(SelectClass());
  DrawClassLabel(s);
}

void EnterSkill(Settings& s, char* Texto) {
  s._Skill = TransText(ReadEntry(SkillField, false, 1, Texto), 3);
  if (s._Skill > 5) s._Skill = 5;
  ShowNumber(SkillField, BLACK, s._Skill);
}

void EnterTimer(Settings& s, char* Texto) {
  s._Timer = TransText(ReadEntry(TimerField, false, 2, Texto), 1);
  ShowNumber(TimerField, BLACK, s._Timer);
}

void EnterTurbo(Settings& s, char* Texto) {
  s._Turbo = TransText(ReadEntry(TurboField, false, 3, Texto), 1);
  if (s._Turbo < 1 || s._Turbo > 240) s._Turbo = 1;
  ShowNumber(TurboField, BLACK, s._Turbo);
}

// The number is kept as typed (also empty); only the modem launch strips it
// to its digits. What KOB.CFG could not give back is left out: control
// bytes (a line feed would split its line, a Ctrl-Z end the file there) and
// blanks in front, which its reader passes over.
void EnterPhone(Settings& s, char* Texto) {
  const char* typed = ReadEntry(PhoneField, true, 14, Texto);
  size_t length = 0;
  for (const char* p = typed; *p && length < TelefonoSize - 1; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127 || (c == ' ' && length == 0)) continue;
    s._Telefono[length++] = static_cast<char>(c);
  }
  s._Telefono[length] = '\0';
  gotoxy(PhoneField.ScreenX(), PhoneField.ScreenY());
  cprintf("%s", PhoneField.Blank);
  gotoxy(PhoneField.ScreenX(), PhoneField.ScreenY());
  cprintf("%s", s._Telefono);
}

}  // namespace

int CheckSelection(WindowList WList, Settings& settings, int Selec) {
  char Texto[EntrySize];
  const ValueEntry entry = SwitchItem(settings, Selec);
  ShowSettings(WList, settings);
  // A game item clears the map fields of the other games; Skill, Timer and
  // Turbo turned off clear their own.
  switch (Selec) {
    case ItemDoomHeretic:
      ClearField(Doom2MapField, RED);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, WHITE, RED, Blanks18);
      break;
    case ItemDoom2:
      ClearField(EpisodeField, RED);
      ClearField(DoomMapField, RED);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, WHITE, RED, Blanks15);
      break;
    case ItemHexen:
      ClearField(EpisodeField, RED);
      ClearField(DoomMapField, RED);
      ClearField(Doom2MapField, RED);
      break;
    case ItemSkill:
      if (entry == ValueEntry::None) ClearField(SkillField, BLACK);
      break;
    case ItemTimer:
      if (entry == ValueEntry::None) ClearField(TimerField, BLACK);
      break;
    case ItemTurbo:
      if (entry == ValueEntry::None) ClearField(TurboField, BLACK);
      break;
  }
  switch (entry) {
    case ValueEntry::EpisodeAndMap:
      EnterEpisodeAndMap(settings, Texto);
      break;
    case ValueEntry::Doom2Map:
      EnterDoom2Map(settings, Texto);
      break;
    case ValueEntry::HexenMapAndClass:
      EnterHexenMapAndClass(settings, Texto);
      break;
    case ValueEntry::Skill:
      EnterSkill(settings, Texto);
      break;
    case ValueEntry::Timer:
      EnterTimer(settings, Texto);
      break;
    case ValueEntry::Turbo:
      EnterTurbo(settings, Texto);
      break;
    case ValueEntry::Phone:
      EnterPhone(settings, Texto);
      break;
    case ValueEntry::None:
      break;
  }
  return 0;
}

int SelectClass() {
  RowList Nombres;
  Nombres[0] = "Fighter";
  Nombres[1] = "Cleric";
  Nombres[2] = "Mage";
  int16_t Mask[4] = {-1, -1, -1, -1};
  int16_t Result[4] = {0, -1, -1, -1};
  MenuWindowSelec("Select the class you want. ESC to finish", Nombres, Mask, Result, 1, 0);
  return Result[0];
}
