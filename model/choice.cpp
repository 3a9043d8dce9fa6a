// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/choice.h"

#include "model/items.h"
#include "model/rules.h"

namespace {

// The game that runs, as the game items and the HERETIC probe choose it.
std::string GameOf(const Settings& s, bool hereticPresent) {
  if (IsOn(s, ItemHexen)) return "HEXEN";
  if (IsOn(s, ItemDoom2)) return "DOOM2";
  if (IsOn(s, ItemDoomHeretic)) return hereticPresent ? "HERETIC" : "DOOM";
  return "";
}

// The first player item that is on gives the number of players; network
// drivers default to two.
int PlayersOf(const Settings& s) {
  if (IsOn(s, Item2Players)) return 2;
  if (IsOn(s, Item3Players)) return 3;
  if (IsOn(s, Item4Players)) return 4;
  return 2;
}

int ComOf(const Settings& s) {
  for (int port = 1; port <= 4; ++port)
    if (IsOn(s, ItemCom1 + port - 1)) return port;
  return 0;
}

std::vector<int> ComLinesOf(const Settings& s) {
  std::vector<int> lines;
  for (int port = 1; port <= 4; ++port)
    if (IsOn(s, ItemCom1 + port - 1)) lines.push_back(port);
  return lines;
}

LaunchRecord::ModemMode ModemModeOf(const Settings& s) {
  if (IsOn(s, ItemCall)) return LaunchRecord::Call;
  if (IsOn(s, ItemWait)) return LaunchRecord::Wait;
  if (IsOn(s, ItemAlready)) return LaunchRecord::Already;
  return LaunchRecord::NoModem;
}

// The items of this computer that another launch would use.
LaunchRecord::OwnItems OwnItemsOf(const Settings& s) {
  LaunchRecord::OwnItems own;
  own.comLines = ComLinesOf(s);
  own.modem = ModemModeOf(s);
  own.dial = DialDigits(s);
  own.hexenClass = s.HexenClass;
  return own;
}

// The COM lines, and the modem's answer and dial.
void RecordDrivers(const Settings& s, LaunchRecord& record) {
  record.comLines = ComLinesOf(s);
  record.com = ComOf(s);
  record.players = 2;
  if (record.connection != LaunchRecord::Modem) return;
  record.modem = ModemModeOf(s);
  record.answer = IsOn(s, ItemWait);
  // The number as typed may hold blanks, hyphens or brackets; the modem
  // gets its digits only.
  if (IsOn(s, ItemCall)) record.dial = DialDigits(s);
}

}  // namespace

LaunchRecord::Connection NetworkConnection(const Settings& s) {
  if (IsOn(s, ItemModem)) return LaunchRecord::Modem;
  if (IsOn(s, ItemSerial)) return LaunchRecord::Serial;
  if (IsOn(s, ItemIPX)) return LaunchRecord::IPX;
  if (IsOn(s, ItemTCP)) return LaunchRecord::TCP;
  return LaunchRecord::None;
}

// The panel keeps one player item on; of a hand-edited KOB.CFG with more,
// the first counts.
int OtherComputers(const Settings& s) {
  if (IsOn(s, Item2Players)) return 1;
  if (IsOn(s, Item3Players)) return 2;
  if (IsOn(s, Item4Players)) return 3;
  return 0;
}

std::vector<std::string> GameArguments(const ProcessValues& process) {
  std::vector<std::string> arguments;
  for (int i = 1; i < process._argc && process._pargv && process._pargv[i]; ++i)
    arguments.emplace_back(process._pargv[i]);
  if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
  return arguments;
}

void RecordRules(const Settings& s, const std::vector<std::string>& arguments, LaunchRecord& record) {
  if (IsOn(s, ItemSkill)) record.skill = s._Skill;
  if (IsOn(s, ItemTurbo)) record.turbo = s._Turbo;
  if (IsOn(s, ItemTimer)) record.timer = s._Timer;
  record.respawn = IsOn(s, ItemRespawning);
  record.noMonsters = IsOn(s, ItemNomonsters);
  record.deathmatch = IsOn(s, ItemDeathmatch);
  record.altDeathmatch = IsOn(s, ItemDeathmatch2);
  if (IsOn(s, ItemHexen)) record.hexenClass = s.HexenClass;
  // The panel's own arguments go on to the game.
  record.arguments = arguments;
}

LaunchRecord ChooseLaunch(const Settings& s, LaunchRecord::Connection connection, const LaunchPicks& picks) {
  LaunchRecord record;
  record.connection = connection;
  record.game = GameOf(s, picks.hereticPresent);
  if (record.game == "DOOM" || record.game == "HERETIC") {
    record.episode = s._ED1;
    record.map = s._LD1;
  } else if (record.game == "DOOM2") {
    record.map = s._LD2;
  } else if (record.game == "HEXEN") {
    record.map = s._LH;
  }
  RecordRules(s, picks.arguments, record);
  if (IsOn(s, ItemWadlist)) {
    record.wadList = true;
    record.wads = picks.wads;
  }
  record.own = OwnItemsOf(s);
  switch (connection) {
    case LaunchRecord::Serial:
    case LaunchRecord::Modem:
      RecordDrivers(s, record);
      break;
    case LaunchRecord::IPX:
      record.players = PlayersOf(s);
      for (int item : {Item2Players, Item3Players, Item4Players})
        if (IsOn(s, item)) record.nodeLines.push_back(item - Item2Players + 2);
      break;
    case LaunchRecord::TCP:
      record.players = 1 + OtherComputers(s);
      record.ownEntry = picks.ownEntry;
      record.hosts = picks.hosts;
      break;
    default:
      break;
  }
  return record;
}
