// SPDX-License-Identifier: GPL-2.0-or-later
// The five launches: each takes the settings, has the launch chosen from
// them and writes the launch files from its record. They draw nothing: what
// the TCP/IP launch asks the user is asked by the pickers it is handed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/rows.h"
#include "model/record.h"
#include "model/settings.h"

// The questions of the TCP/IP launch, asked by whoever shows them.
class ComputerPicker {
 public:
  virtual ~ComputerPicker() = default;
  // The user's own computer among the names: its index (-1 for none).
  virtual int PickOwn(const RowList& names) = 0;
  // The other computers, `others` of them, in list order.
  virtual std::vector<int> PickOthers(const RowList& names, int others) = 0;
  // Why the launch is given up, shown until a key is pressed.
  virtual void Notice(const std::string& line) = 0;
};

// The common parameters (the rules, the class and the arguments) as KOB.TMP's
// lines, appended to String.
int AddParameters(const Settings& settings, const ProcessValues& process, std::string& String);

// Each launch returns the record of what it launched.
LaunchRecord SinglePlayer(const Settings& settings, const ProcessValues& process);
LaunchRecord SerialGame(const Settings& settings, const ProcessValues& process);
LaunchRecord ModemGame(const Settings& settings, const ProcessValues& process);
LaunchRecord IPXGame(const Settings& settings, const ProcessValues& process);
// Nothing when the launch was given up because the host list, read again for
// each step, cannot serve the game; KOBLAN.BAT is then empty and the panel
// goes on.
std::optional<LaunchRecord> TCPGame(const Settings& settings, const ProcessValues& process, ComputerPicker& picker);
// F2: the launch of the connection NetworkConnection gives. Nothing when none
// is on or the TCP/IP launch was given up, so the panel goes on.
std::optional<LaunchRecord> NetworkGame(const Settings& settings, const ProcessValues& process, ComputerPicker& picker);
