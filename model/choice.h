// SPDX-License-Identifier: GPL-2.0-or-later
// The choice of a launch: from the settings, the connection and what the
// pickers and the files gave, the record the launch files are written from.
// Pure: it reads no file and draws nothing.
#pragma once

#include <string>
#include <vector>

#include "model/record.h"
#include "model/settings.h"

// What a launch needs besides the settings, found by its caller.
struct LaunchPicks {
  bool hereticPresent = false;         // HERETIC.EXE stands beside KOB.CFG
  std::vector<std::string> wads;       // the marked WAD files' names (the WAD list item on)
  std::vector<std::string> arguments;  // what kob was started with that goes to the game
  // TCP/IP: the picked computers, the user's own too, in list order, and the
  // six words of the user's own entry.
  std::vector<LaunchRecord::Host> hosts;
  std::vector<std::string> ownEntry;
};

// The connection F2 launches: the first connection item that is on, in the
// order Modem, Serial Cable, IPX Network, TCP/IP Network; None when none is.
LaunchRecord::Connection NetworkConnection(const Settings& settings);

// TCP/IP: how many computers the user picks besides their own, by the first
// player item that is on (1 to 3); 0 when none is.
int OtherComputers(const Settings& settings);

// The arguments main received that go to the game, in their order; a lone
// empty argument gives none.
std::vector<std::string> GameArguments(const ProcessValues& process);

// The record of the launch of that connection (Single for F1).
LaunchRecord ChooseLaunch(const Settings& settings, LaunchRecord::Connection connection, const LaunchPicks& picks);

// The rules and the class, from the settings into the record, and the
// arguments.
void RecordRules(const Settings& settings, const std::vector<std::string>& arguments, LaunchRecord& record);
