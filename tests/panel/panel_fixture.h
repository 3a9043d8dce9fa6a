// SPDX-License-Identifier: GPL-2.0-or-later
// Shared set-up for the option panel tests: the panel built on the scripted
// console in a fresh temporary directory, a console that keeps a copy of the
// screen each time a key is read, and the expected option table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/vortan.h"
#include "conio/conio.h"
#include "panel/options.h"
#include "model/settings.h"
#include "support/scripted.h"

namespace paneltest {

struct ExpectedItem {
  const char* caption;
  int column, row;
  const char* help;
};

// What the user must see, written out independently of the program's table.
inline const ExpectedItem Items[ItemCount] = {
    {"Serial Cable  ", 7, 6, "Enables you to play across a Serial Cable"},
    {"Modem         ", 7, 7, "Enables you to play across a Modem"},
    {"IPX Network   ", 7, 8, "Enables you to play across an IPX Network"},
    {"TCP/IP Network", 7, 9, "Enables you to play across INTERNET (or other TCP/IP Networks)"},
    {"2 Players     ", 7, 12, "2 Player game (OK)"},
    {"3 Players     ", 7, 13, "3 Player game (quite cool)"},
    {"4 Players     ", 7, 14, "4 Player game (Mayhem)"},
    {"Cooperative   ", 7, 17, "You and your buddies against the monsters"},
    {"Deathmatch 2.0", 7, 18, "Objects respawn"},
    {"Old Deathmatch", 7, 19, "DOOM I V1.2 Rules"},
    {"Doom/Heretic ", 27, 12, "Play with DOOM or HERETIC"},
    {"Doom 2 Map", 27, 14, "Play with DOOM 2"},
    {"Hexen Map", 27, 15, "Play with HEXEN"},
    {"Skill:", 51, 6, "Choose difficulty level"},
    {"Timer:", 51, 8, "You will exit the level after X minutes"},
    {"Use WAD list   ", 51, 7, "Enables the WAD List (press F3 to select levels)"},
    {"Respawning     ", 51, 9, "Monsters appear again after dying"},
    {"No monsters    ", 51, 10, "Disables the monsters in the game"},
    {"Turbo:", 51, 11, "Makes the players run faster [1-240]"},
    {"COM 1", 27, 18, "Selects COM 1 for modem and serial play"},
    {"COM 2", 27, 19, "Selects COM 2 for modem and serial play"},
    {"COM 3", 39, 18, "Selects COM 3 for modem and serial play"},
    {"COM 4", 39, 19, "Selects COM 4 for modem and serial play"},
    {"Already Connected", 27, 6, "Select if you're already connected with the other player"},
    {"Wait for call", 27, 7, "Select if the other player is going to connect with you"},
    {"Call:", 27, 8, "Select for calling a number"},
};

// The items' names as the tests say which items are on: the captions
// without the blanks of the focus bar and the colon of a value field.
inline const char* const ItemNames[ItemCount] = {
    "Serial Cable", "Modem",          "IPX Network",       "TCP/IP Network", "2 Players",  "3 Players", "4 Players",
    "Cooperative",  "Deathmatch 2.0", "Old Deathmatch",    "Doom/Heretic",   "Doom 2 Map", "Hexen Map", "Skill",
    "Timer",        "Use WAD list",   "Respawning",        "No monsters",    "Turbo",      "COM 1",     "COM 2",
    "COM 3",        "COM 4",          "Already Connected", "Wait for call",  "Call",
};

// Which items are on, written as their names separated by ", ", e.g.
// "Serial Cable, 2 Players, Cooperative"; "" for none. The states of the named
// items are 1, all others 0; a name the panel does not have fails the test.
inline std::vector<int16_t> StatesOfNames(const std::string& names) {
  std::vector<int16_t> states(ItemCount, 0);
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(", ", at);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(at, end - at);
    at = end + 2;
    int item = 0;
    while (item < ItemCount && name != ItemNames[item]) ++item;
    if (item == ItemCount)
      ADD_FAILURE() << "no item is called \"" << name << "\"";
    else
      states[item] = 1;
  }
  return states;
}

// The items whose state is on, by name in item order; an item whose state is
// neither 0 nor 1 is written with it ("Modem=2").
inline std::string NamesOfStates(const std::vector<int16_t>& states) {
  std::string names;
  for (int i = 0; i < ItemCount; ++i) {
    if (states[i] == 0) continue;
    if (!names.empty()) names += ", ";
    names += ItemNames[i];
    if (states[i] != 1) names += "=" + std::to_string(states[i]);
  }
  return names;
}

// The names in item order, as OnItems and FlagsOn write them.
inline std::string On(const std::string& names) { return NamesOfStates(StatesOfNames(names)); }

inline const char* DefaultOn = "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected";

// Sets the flags of the settings: the named items on, all others off.
inline void SetFlags(Settings& settings, const std::string& names) {
  const std::vector<int16_t> states = StatesOfNames(names);
  for (int i = 0; i < ItemCount; ++i) FlagOf(settings, i) = states[i];
}

// The items that are on in the window list.
inline std::string OnItems(WindowList WList) {
  std::vector<int16_t> states;
  for (int i = 0; i < ItemCount; ++i) states.push_back(WList[i]->State);
  return NamesOfStates(states);
}

// The items whose flag is on in the settings.
inline std::string FlagsOn(const Settings& settings) {
  std::vector<int16_t> states;
  for (int i = 0; i < ItemCount; ++i) states.push_back(FlagOf(settings, i));
  return NamesOfStates(states);
}

// A scripted console that keeps the screen as it stood each time a key was
// read, so a test can look at the panel between keys.
class WatchingConsole : public ScriptedConsole {
 public:
  int ReadKey(const ScreenModel& screen) override {
    seen.push_back(screen);
    return ScriptedConsole::ReadKey(screen);
  }
  std::vector<ScreenModel> seen;
};

inline std::string TextOf(const ScreenModel& m, int x, int y, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(m.cell[y - 1][x - 1 + i][0]);
  return s;
}

inline unsigned char AttrOf(const ScreenModel& m, int x, int y) { return m.cell[y - 1][x - 1][1]; }

// The item whose caption carries the focus bar (light grey background);
// -1 when none does, -2 when more than one does.
inline int FocusedItem(const ScreenModel& m) {
  int found = -1;
  for (int i = 0; i < ItemCount; ++i) {
    if ((AttrOf(m, Items[i].column + 4, Items[i].row) & 0x70) != 0x70) continue;
    if (found != -1) return -2;
    found = i;
  }
  return found;
}

// The help line as it must look: row 22, columns 6 to 74 black on light grey,
// the message centred by the frame's rule.
inline std::string HelpRow(const std::string& message) {
  std::string row(69, ' ');
  const int column = 5 + (70 - static_cast<int>(message.size())) / 2;
  row.replace(column - 6, message.size(), message);
  return row;
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings{};
    char pattern[] = "/tmp/kob-panel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (WList) FinishWindowList(WList);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // The panel as start-up draws it, from the settings record as it stands.
  void Build() {
    MainWindow.DrawWindow();
    WList = InitWindowList();
    ASSERT_NE(WList, nullptr);
    for (int i = 0; i < ItemCount; ++i) WList[i]->State = FlagOf(settings, i);
    DrawPanel(WList, settings);
  }

  void Queue(const std::vector<int>& keys) {
    for (int k : keys) con.Keys({k});
  }

  static std::string Get(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  WatchingConsole con;
  Settings settings;
  ProcessValues process;
  WindowList WList = nullptr;
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace paneltest
