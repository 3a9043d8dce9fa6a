// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>

#include "launch/launch.h"
#include "panel/settings.h"

int AddParameters(WindowList WList, std::string& String) {
  if (IsOn(WList, ItemSkill)) String += "-skill " + std::to_string(_Skill) + "\n";
  if (IsOn(WList, ItemTurbo)) String += "-turbo " + std::to_string(_Turbo) + "\n";
  if (IsOn(WList, ItemTimer)) String += "-timer " + std::to_string(_Timer) + "\n";
  if (IsOn(WList, ItemRespawning)) String += "-respawn\n";
  if (IsOn(WList, ItemNomonsters)) String += "-nomonsters\n";
  if (IsOn(WList, ItemDeathmatch)) String += "-deathmatch\n";
  if (IsOn(WList, ItemDeathmatch2)) String += "-deathmatch\n-altdeath\n";
  if (IsOn(WList, ItemHexen)) String += "-class " + std::to_string(HexenClass) + "\n";

  // The panel's own arguments go on to the game: an argument that begins
  // with '-' starts a new line, any other joins the line before it, so an
  // option keeps its values beside it.
  std::string Auxiliar;
  for (int i = 1; i < _argc && _pargv && _pargv[i]; ++i) {
    if (i > 1) Auxiliar += _pargv[i][0] == '-' ? "\n" : " ";
    Auxiliar += _pargv[i];
  }
  if (!Auxiliar.empty()) String += Auxiliar + "\n";
  return 0;
}
