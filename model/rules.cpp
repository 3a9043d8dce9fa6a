// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/rules.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "model/items.h"

namespace {

void On(Settings& s, int item) { FlagOf(s, item) = 1; }
void Off(Settings& s, int item) { FlagOf(s, item) = 0; }

// Turns the item on and the others of its group off.
void Choose(Settings& s, int item, std::initializer_list<int> group) {
  On(s, item);
  for (int other : group)
    if (other != item) Off(s, other);
}

const std::initializer_list<int> Connections = {ItemSerial, ItemModem, ItemIPX, ItemTCP};
const std::initializer_list<int> Players = {Item2Players, Item3Players, Item4Players};
const std::initializer_list<int> GameTypes = {ItemCooperative, ItemDeathmatch2, ItemDeathmatch};
const std::initializer_list<int> Games = {ItemDoomHeretic, ItemDoom2, ItemHexen};
const std::initializer_list<int> ComPorts = {ItemCom1, ItemCom2, ItemCom3, ItemCom4};
const std::initializer_list<int> ModemModes = {ItemAlready, ItemWait, ItemCall};

bool In(int item, std::initializer_list<int> group) {
  for (int member : group)
    if (member == item) return true;
  return false;
}

void SelectConnection(Settings& s, int item) {
  Choose(s, item, Connections);
  // A serial cable or a modem joins two computers; a cable is always
  // connected, while the modem keeps the mode the user chose.
  if (item == ItemSerial || item == ItemModem) Choose(s, Item2Players, Players);
  if (item == ItemSerial) Choose(s, ItemAlready, ModemModes);
}

void SelectPlayers(Settings& s, int item) {
  if (item != Item2Players && (IsOn(s, ItemSerial) || IsOn(s, ItemModem))) {
    Off(s, item), On(s, Item2Players);
    return;
  }
  Choose(s, item, Players);
}

ValueEntry SelectGame(Settings& s, int item) {
  Choose(s, item, Games);
  if (item == ItemDoomHeretic) return ValueEntry::EpisodeAndMap;
  if (item == ItemDoom2) return ValueEntry::Doom2Map;
  return ValueEntry::HexenMapAndClass;
}

// Skill, Timer, Turbo: turned on, the value is asked for.
ValueEntry SelectValue(const Settings& s, int item) {
  if (FlagOf(s, item) == 0) return ValueEntry::None;
  if (item == ItemSkill) return ValueEntry::Skill;
  if (item == ItemTimer) return ValueEntry::Timer;
  return ValueEntry::Turbo;
}

}  // namespace

ValueEntry SwitchItem(Settings& s, int item) {
  if (item < 0 || item >= ItemCount) return ValueEntry::None;
  int16_t& flag = FlagOf(s, item);
  if (flag == 0)
    flag = 1;
  else if (flag == 1)
    flag = 0;

  if (In(item, Connections)) {
    SelectConnection(s, item);
  } else if (In(item, Players)) {
    SelectPlayers(s, item);
  } else if (In(item, GameTypes)) {
    Choose(s, item, GameTypes);
  } else if (In(item, Games)) {
    return SelectGame(s, item);
  } else if (item == ItemSkill || item == ItemTimer || item == ItemTurbo) {
    return SelectValue(s, item);
  } else if (In(item, ComPorts)) {
    Choose(s, item, ComPorts);
  } else if (In(item, ModemModes)) {
    Choose(s, item, ModemModes);
    if (item == ItemCall) return ValueEntry::Phone;
  }
  // Use WAD list, Respawning, No monsters: the toggle alone.
  return ValueEntry::None;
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

// The copy keeps TransNumero within the record's 30 characters even if the
// stored number lost its terminating zero.
std::string DialDigits(const Settings& settings) {
  const std::string typed(settings._Telefono, strnlen(settings._Telefono, TelefonoSize));
  char Numero[TelefonoSize + 1];
  TransNumero(typed.c_str(), Numero);
  return Numero;
}
