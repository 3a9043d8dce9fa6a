// SPDX-License-Identifier: GPL-2.0-or-later
// The record of a launch: what the player chose, typed, from which the
// launch files are written and which the runners read.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LaunchRecord {
  enum Connection { None, Single, Serial, Modem, IPX, TCP };
  enum ModemMode { NoModem, Already, Wait, Call };
  struct Host {
    int row;              // index of the computer in the host section of KOB.LST
    std::string address;  // its address, as written on the tcpsetup line
    bool own;             // the user's own computer
    std::string name;     // its name, the first word of its entry
  };

  Connection connection = None;
  // F2 on TCP/IP while a runner joins a host by --peer or --join: no launch
  // was written and no computer picked; the connection is to be the host's.
  bool connectionFromHost = false;
  std::string game;  // DOOM, DOOM2, HERETIC or HEXEN; "" when no game item was on
  int episode = 0;   // the warp: DOOM and HERETIC give an episode and a map,
  int map = 0;       // DOOM 2 and HEXEN a map alone
  int players = 1;   // 1 alone; 2 to 4 in a network game

  // The rules. The panel keeps one deathmatch kind on; a hand-edited
  // KOB.CFG may turn on both, and each then gives its lines.
  std::optional<int> skill, turbo, timer;  // each only when its item is on
  bool respawn = false;
  bool noMonsters = false;
  bool deathmatch = false;        // -deathmatch
  bool altDeathmatch = false;     // deathmatch 2.0: -deathmatch -altdeath
  std::optional<int> hexenClass;  // HEXEN: the class, 0 to 2 as the panel keeps it

  // The WAD list item: when on, the -file line with the marked files of
  // KOB.LST's WAD section (none at all gives a -file line of its own).
  bool wadList = false;
  std::vector<std::string> wads;
  // The arguments kob was started with that go to the game, in their order.
  std::vector<std::string> arguments;

  // The driver lines of the DOS network programs: the COM items that are on
  // (the panel keeps one), the modem's mode and the digits it dials, and
  // for IPX the player items that are on.
  std::vector<int> comLines;
  int com = 0;  // serial and modem: the COM port (1 to 4), 0 when none is on
  ModemMode modem = NoModem;
  bool answer = false;              // the waiting modem: -answer
  std::optional<std::string> dial;  // the calling modem: -dial DIGITS
  std::vector<int> nodeLines;

  // TCP/IP: the picked computers, the user's own too, in list order; and the
  // six words of the user's own entry for WATTCP.CFG.
  std::vector<Host> hosts;
  std::vector<std::string> ownEntry;

  // What this computer's panel holds for the items a launch of another
  // connection or game would use, so that a joiner that takes its host's
  // game writes the launch files as its panel would have for it: the COM
  // items that are on, the modem's mode and the digits of its number, and
  // the HEXEN class.
  struct OwnItems {
    std::vector<int> comLines;
    ModemMode modem = NoModem;
    std::string dial;
    int hexenClass = 0;
  };
  OwnItems own;
};
