// SPDX-License-Identifier: GPL-2.0-or-later
// The common game parameters: the rules, the class and the arguments kob
// was started with, as every launch records and writes them.
#include "launch/launch.h"

#include <string>

#include "launch/writer.h"
#include "panel/settings.h"

void RecordRules(WindowList WList, LaunchRecord& record) {
  if (IsOn(WList, ItemSkill)) record.skill = _Skill;
  if (IsOn(WList, ItemTurbo)) record.turbo = _Turbo;
  if (IsOn(WList, ItemTimer)) record.timer = _Timer;
  record.respawn = IsOn(WList, ItemRespawning);
  record.noMonsters = IsOn(WList, ItemNomonsters);
  record.deathmatch = IsOn(WList, ItemDeathmatch);
  record.altDeathmatch = IsOn(WList, ItemDeathmatch2);
  if (IsOn(WList, ItemHexen)) record.hexenClass = HexenClass;
  // The panel's own arguments go on to the game. A lone empty argument
  // gives no line at all.
  record.arguments.clear();
  for (int i = 1; i < _argc && _pargv && _pargv[i]; ++i) record.arguments.emplace_back(_pargv[i]);
  if (record.arguments.size() == 1 && record.arguments[0].empty()) record.arguments.clear();
}

int AddParameters(WindowList WList, std::string& String) {
  LaunchRecord record;
  RecordRules(WList, record);
  String += ParameterText(CommonParameterLines(record));
  return 0;
}
