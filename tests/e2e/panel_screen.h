// SPDX-License-Identifier: GPL-2.0-or-later
// What the panel looks like on the screen, for the end-to-end tests: the help
// line, the option markers and the settings file of a first start.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {

// KOB.CFG as the first Esc writes it: the default settings.
inline const std::string DefaultSettingsFile =
    "SERIAL = 1\r\n"
    "MODEM = 0\r\n"
    "IPX = 0\r\n"
    "TCP = 0\r\n"
    "2PLAYERS = 1\r\n"
    "3PLAYERS = 0\r\n"
    "4PLAYERS = 0\r\n"
    "COOPERATIVE = 1\r\n"
    "DEATHMATCH2 = 0\r\n"
    "DEATHMATCH = 0\r\n"
    "COM1 = 1\r\n"
    "COM2 = 0\r\n"
    "COM3 = 0\r\n"
    "COM4 = 0\r\n"
    "HEXEN = 0\r\n"
    "DOOM = 0\r\n"
    "DOOM2 = 1\r\n"
    "ALREADY = 1\r\n"
    "CALL = 0\r\n"
    "WAIT = 0\r\n"
    "SKILL = 0\r\n"
    "WADLIST = 0\r\n"
    "TIMER = 0\r\n"
    "RESPAWN = 0\r\n"
    "NOMONSTER = 0\r\n"
    "TURBO = 0\r\n"
    "TURBOVAL = 100\r\n"
    "TIMERVAL = 1\r\n"
    "SKILLVAL = 3\r\n"
    "EPISODE = 1\r\n"
    "LEVEL = 1\r\n"
    "D2_LEVEL = 1\r\n"
    "H_LEVEL = 1\r\n"
    "NUMBER = 555-0100\r\n"
    "HEXEN_CLASS = 0\r\n"
    // -1 in every seventh mark from 0 to 49, 0 elsewhere, no line end.
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 "
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 "
    "0 0 0 0 0 0 0 0 ";

// A settings file with some values changed: the value of each key's line
// replaced (a key the file does not have fails the test).
inline std::string SettingsWith(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [key, value] : changes) {
    const size_t at = ("\n" + text).find("\n" + key + " = ");  // where the line starts in text
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << key << " in the settings";
      continue;
    }
    const size_t from = at + key.size() + 3, to = text.find('\r', from);
    text.replace(from, to - from, value);
  }
  return text;
}

// The help line at the first focus, on Serial Cable.
inline const char* const SerialHelp = "Enables you to play across a Serial Cable";

// The help line: the message centred in the 69 columns inside the frame.
inline std::string HelpRow(const std::string& message) {
  std::string row(69, ' ');
  row.replace((70 - message.size()) / 2 - 1, message.size(), message);
  return row;
}

// On an 80x25 screen the help line stands on row 22, columns 6 to 74.
inline ::testing::AssertionResult WaitForHelp(const Kob& kob, const std::string& message) {
  return kob.WaitFor([&](const Screen& s) { return s.Text(6, 22, 69) == HelpRow(message); },
                     "help line \"" + message + "\"");
}

inline ::testing::AssertionResult WaitForMarker(const Kob& kob, int x, int y) {
  return kob.WaitFor([=](const Screen& s) { return s.Text(x, y, 3) == "(*)"; },
                     "(*) at " + std::to_string(x) + "," + std::to_string(y));
}

}  // namespace e2e
