// SPDX-License-Identifier: GPL-2.0-or-later
// The selection rules (what an item switched on does to the others) and the value entry.
#include "panel/rules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

void EnterEpisodeAndMap(char* Texto) {
  _ED1 = OneTo(TransText(ReadEntry(EpisodeField, true, 1, Texto), 1), 4);
  ShowNumber(EpisodeField, RED, _ED1);
  _LD1 = OneTo(TransText(ReadEntry(DoomMapField, true, 1, Texto), 1), 9);
  ShowNumber(DoomMapField, RED, _LD1);
}

void EnterDoom2Map(char* Texto) {
  _LD2 = OneTo(TransText(ReadEntry(Doom2MapField, true, 2, Texto), 1), 32);
  ShowNumber(Doom2MapField, RED, _LD2);
}

void EnterHexenMapAndClass(char* Texto) {
  _LH = OneTo(TransText(ReadEntry(HexenMapField, true, 2, Texto), 1), 32);
  ShowNumber(HexenMapField, RED, _LH);

  HexenClass = static_cast<int16_t>(SelectClass());
  DrawClassLabel();
}

void EnterSkill(char* Texto) {
  _Skill = TransText(ReadEntry(SkillField, false, 1, Texto), 3);
  if (_Skill > 5) _Skill = 5;
  ShowNumber(SkillField, BLACK, _Skill);
}

void EnterTimer(char* Texto) {
  _Timer = TransText(ReadEntry(TimerField, false, 2, Texto), 1);
  ShowNumber(TimerField, BLACK, _Timer);
}

void EnterTurbo(char* Texto) {
  _Turbo = TransText(ReadEntry(TurboField, false, 3, Texto), 1);
  if (_Turbo < 1 || _Turbo > 240) _Turbo = 1;
  ShowNumber(TurboField, BLACK, _Turbo);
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

namespace {

// Turns the item on and the others of its group off: a group holds one
// choice at a time.
void Choose(WindowList WList, int item, std::initializer_list<int> group) {
  On(WList, item);
  for (int other : group)
    if (other != item) Off(WList, other);
}

const std::initializer_list<int> Connections = {ItemSerial, ItemModem, ItemIPX, ItemTCP};
const std::initializer_list<int> Players = {Item2Players, Item3Players, Item4Players};
const std::initializer_list<int> GameTypes = {ItemCooperative, ItemDeathmatch2, ItemDeathmatch};
const std::initializer_list<int> Games = {ItemDoomHeretic, ItemDoom2, ItemHexen};
const std::initializer_list<int> ComPorts = {ItemCom1, ItemCom2, ItemCom3, ItemCom4};
const std::initializer_list<int> ModemModes = {ItemAlready, ItemWait, ItemCall};

void SelectConnection(WindowList WList, int Selec) {
  Choose(WList, Selec, Connections);
  // A serial cable or a modem joins two computers; a cable is always
  // connected, while the modem keeps the mode the user chose.
  if (Selec == ItemSerial || Selec == ItemModem) Choose(WList, Item2Players, Players);
  if (Selec == ItemSerial) Choose(WList, ItemAlready, ModemModes);
}

void SelectPlayers(WindowList WList, int Selec) {
  if (Selec != Item2Players && (IsOn(WList, ItemSerial) || IsOn(WList, ItemModem))) {
    Off(WList, Selec), On(WList, Item2Players);
    return;
  }
  Choose(WList, Selec, Players);
}

// A game item clears the map fields of the other games and asks for its own.
void SelectGame(WindowList WList, int Selec, char* Texto) {
  Choose(WList, Selec, Games);
  switch (Selec) {
    case ItemDoomHeretic:
      ClearField(Doom2MapField, RED);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, WHITE, RED, Blanks18);
      EnterEpisodeAndMap(Texto);
      break;
    case ItemDoom2:
      ClearField(EpisodeField, RED);
      ClearField(DoomMapField, RED);
      MainWindow.WinPrint(HexenMapField.OX, HexenMapField.OY, WHITE, RED, Blanks15);
      EnterDoom2Map(Texto);
      break;
    default:
      ClearField(EpisodeField, RED);
      ClearField(DoomMapField, RED);
      ClearField(Doom2MapField, RED);
      EnterHexenMapAndClass(Texto);
      break;
  }
}

// Skill, Timer, Turbo: turned on, the value is asked for; off, its field is cleared.
void SelectValue(WindowList WList, int Selec, char* Texto) {
  const bool on = WList[Selec]->State != 0;
  switch (Selec) {
    case ItemSkill:
      on ? EnterSkill(Texto) : ClearField(SkillField, BLACK);
      break;
    case ItemTimer:
      on ? EnterTimer(Texto) : ClearField(TimerField, BLACK);
      break;
    default:
      on ? EnterTurbo(Texto) : ClearField(TurboField, BLACK);
      break;
  }
}

bool In(int item, std::initializer_list<int> group) {
  for (int member : group)
    if (member == item) return true;
  return false;
}

}  // namespace

int CheckSelection(WindowList WList, int Selec) {
  char Texto[EntrySize];
  if (In(Selec, Connections)) {
    SelectConnection(WList, Selec);
  } else if (In(Selec, Players)) {
    SelectPlayers(WList, Selec);
  } else if (In(Selec, GameTypes)) {
    Choose(WList, Selec, GameTypes);
  } else if (In(Selec, Games)) {
    SelectGame(WList, Selec, Texto);
  } else if (Selec == ItemSkill || Selec == ItemTimer || Selec == ItemTurbo) {
    SelectValue(WList, Selec, Texto);
  } else if (In(Selec, ComPorts)) {
    Choose(WList, Selec, ComPorts);
  } else if (In(Selec, ModemModes)) {
    Choose(WList, Selec, ModemModes);
    if (Selec == ItemCall) EnterPhone(Texto);
  }
  // Use WAD list, Respawning, No monsters: the toggle alone.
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
