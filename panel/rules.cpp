// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/rules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conio/conio.h"
#include "panel/settings.h"
#include "window/menu.h"

using namespace conio;

namespace {

// Blanks that clear the HEXEN map and the class label together.
constexpr const char* Blanks15 = "               ";
constexpr const char* Blanks18 = "                  ";

// The entry buffer: cgets keeps the limit in byte 0 and the count in byte 1.
constexpr int EntrySize = 80;

void On(WindowList WList, int i) { WList[i]->Select(); }
void Off(WindowList WList, int i) { WList[i]->Unselect(); }

// Reads one line of at most Limit characters at the field, white on black,
// with the cursor shown while the user types. Fields that may hold an old
// value are blanked first.
char* ReadEntry(const ValueField& field, bool clearFirst, int Limit, char* Texto) {
  gotoxy(field.ScreenX(), field.ScreenY());
  textcolor(15);
  textbackground(0);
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
  MainWindow.WinPrint(field.OX, field.OY, 15, background, field.Blank);
}

// Redraws a field with its number, white on the given background.
void ShowNumber(const ValueField& field, int background, int value) {
  textcolor(15);
  textbackground(background);
  gotoxy(field.ScreenX(), field.ScreenY());
  cprintf("%s", field.Blank);
  gotoxy(field.ScreenX(), field.ScreenY());
  cprintf("%i", value);
}

int16_t OneTo(int16_t value, int top) { return value < 1 || value > top ? 1 : value; }

void EnterEpisodeAndMap(char* Texto) {
  _ED1 = OneTo(TransText(ReadEntry(EpisodeField, true, 1, Texto), 1), 4);
  ShowNumber(EpisodeField, 4, _ED1);
  _LD1 = OneTo(TransText(ReadEntry(DoomMapField, true, 1, Texto), 1), 9);
  ShowNumber(DoomMapField, 4, _LD1);
}

void EnterDoom2Map(char* Texto) {
  _LD2 = OneTo(TransText(ReadEntry(Doom2MapField, true, 2, Texto), 1), 32);
  ShowNumber(Doom2MapField, 4, _LD2);
}

void EnterHexenMapAndClass(char* Texto) {
  _LH = OneTo(TransText(ReadEntry(HexenMapField, true, 2, Texto), 1), 32);
  ShowNumber(HexenMapField, 4, _LH);

  HexenClass = static_cast<int16_t>(SelectClass());
  DrawClassLabel();
}

void EnterSkill(char* Texto) {
  _Skill = TransText(ReadEntry(SkillField, false, 1, Texto), 3);
  if (_Skill > 5) _Skill = 5;
  ShowNumber(SkillField, 0, _Skill);
}

void EnterTimer(char* Texto) {
  _Timer = TransText(ReadEntry(TimerField, false, 2, Texto), 1);
  ShowNumber(TimerField, 0, _Timer);
}

void EnterTurbo(char* Texto) {
  _Turbo = TransText(ReadEntry(TurboField, false, 3, Texto), 1);
  if (_Turbo < 1 || _Turbo > 240) _Turbo = 1;
  ShowNumber(TurboField, 0, _Turbo);
}

// The number is kept as typed (also empty); only the modem launch strips it
// to its digits. What KOB.CFG could not give back is left out: control
// bytes (a line feed would split its line, a Ctrl-Z end the file there) and
// blanks in front, which its reader passes over.
void EnterPhone(char* Texto) {
  const char* typed = ReadEntry(PhoneField, true, 14, Texto);
  size_t length = 0;
  for (const char* p = typed; *p && length < TelefonoSize - 1; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127 || (c == ' ' && length == 0)) continue;
    _Telefono[length++] = static_cast<char>(c);
  }
  _Telefono[length] = '\0';
  gotoxy(PhoneField.ScreenX(), PhoneField.ScreenY());
  cprintf("%s", PhoneField.Blank);
  gotoxy(PhoneField.ScreenX(), PhoneField.ScreenY());
  cprintf("%s", _Telefono);
}

void CopyStatesToSettings(WindowList WList) {
  for (int i = 0; i < ItemCount; ++i) *FlagOfItem(i) = WList[i]->State;
}

}  // namespace

int CheckSelection(WindowList WList, int Selec) {
  char Texto[EntrySize];
  switch (Selec) {
    case ItemSerial:
      On(WList, 0), Off(WList, 1), Off(WList, 2), Off(WList, 3);
      On(WList, 4), Off(WList, 5), Off(WList, 6);
      On(WList, 23), Off(WList, 24), Off(WList, 25);
      break;
    case ItemModem:
      // The modem mode stays as the user chose it.
      On(WList, 1), Off(WList, 0), Off(WList, 2), Off(WList, 3);
      On(WList, 4), Off(WList, 5), Off(WList, 6);
      break;
    case ItemIPX:
      On(WList, 2), Off(WList, 1), Off(WList, 0), Off(WList, 3);
      break;
    case ItemTCP:
      On(WList, 3), Off(WList, 1), Off(WList, 0), Off(WList, 2);
      break;
    case Item2Players:
      On(WList, 4), Off(WList, 5), Off(WList, 6);
      break;
    case Item3Players:
    case Item4Players: {
      // A serial cable or a modem joins two computers only.
      const int other = Selec == Item3Players ? 6 : 5;
      if (IsOn(WList, ItemSerial) || IsOn(WList, ItemModem)) {
        Off(WList, Selec), On(WList, 4);
      } else {
        On(WList, Selec), Off(WList, 4), Off(WList, other);
      }
      break;
    }
    case ItemCooperative:
      On(WList, 7), Off(WList, 8), Off(WList, 9);
      break;
    case ItemDeathmatch2:
      On(WList, 8), Off(WList, 9), Off(WList, 7);
      break;
    case ItemDeathmatch:
      On(WList, 9), Off(WList, 8), Off(WList, 7);
      break;
    case ItemDoomHeretic:
      On(WList, 10), Off(WList, 11), Off(WList, 12);
      ClearField(Doom2MapField, 4);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, 15, 4, Blanks18);
      EnterEpisodeAndMap(Texto);
      break;
    case ItemDoom2:
      On(WList, 11), Off(WList, 10), Off(WList, 12);
      ClearField(EpisodeField, 4);
      ClearField(DoomMapField, 4);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, 15, 4, Blanks15);
      EnterDoom2Map(Texto);
      break;
    case ItemHexen:
      On(WList, 12), Off(WList, 11), Off(WList, 10);
      ClearField(EpisodeField, 4);
      ClearField(DoomMapField, 4);
      ClearField(Doom2MapField, 4);
      EnterHexenMapAndClass(Texto);
      break;
    case ItemSkill:
      if (WList[ItemSkill]->State != 0)
        EnterSkill(Texto);
      else
        ClearField(SkillField, 0);
      break;
    case ItemTimer:
      if (WList[ItemTimer]->State != 0)
        EnterTimer(Texto);
      else
        ClearField(TimerField, 0);
      break;
    case ItemTurbo:
      if (WList[ItemTurbo]->State != 0)
        EnterTurbo(Texto);
      else
        ClearField(TurboField, 0);
      break;
    case ItemCom1:
    case ItemCom2:
    case ItemCom3:
    case ItemCom4:
      On(WList, Selec);
      for (int i = ItemCom1; i <= ItemCom4; ++i)
        if (i != Selec) Off(WList, i);
      break;
    case ItemAlready:
      On(WList, 23), Off(WList, 24), Off(WList, 25);
      break;
    case ItemWait:
      On(WList, 24), Off(WList, 23), Off(WList, 25);
      break;
    case ItemCall:
      On(WList, 25), Off(WList, 24), Off(WList, 23);
      EnterPhone(Texto);
      break;
    default:
      // Use WAD list, Respawning, No monsters: the toggle alone.
      break;
  }
  CopyStatesToSettings(WList);
  return 0;
}

int16_t TransText(char* Texto, int Defecto) {
  for (char* p = Texto; *p && *p != '\n'; ++p)
    if (*p < '0' || *p > '9') *p = ' ';
  // strtol saturates on a long run of digits; the result is then held to
  // what a 16-bit int can take.
  long number = strtol(Texto, nullptr, 10);
  if (number > INT16_MAX) number = INT16_MAX;
  if (number < INT16_MIN) number = INT16_MIN;
  return static_cast<int16_t>(number != 0 ? number : Defecto);
}

int TransNumero(const char* Texto, char* Auxiliar) {
  for (const char* p = Texto; *p; ++p)
    if (*p >= '0' && *p <= '9') *Auxiliar++ = *p;
  *Auxiliar = '\0';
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
