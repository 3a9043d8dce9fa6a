// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "app/mainloop.h"
#include "panel/panel_fixture.h"

using namespace conio;

using namespace paneltest;
using S = ScriptedConsole;

namespace {

class PanelNavigation : public Panel {
 protected:
  // The help line and the focus bar as they must stand with item i focused.
  static void ExpectFocusOn(const ScreenModel& m, int i) {
    EXPECT_EQ(FocusedItem(m), i);
    EXPECT_EQ(TextOf(m, 6, 22, 69), HelpRow(Items[i].help)) << i;
    for (int x = 6; x <= 74; ++x) EXPECT_EQ(AttrOf(m, x, 22), 0x70) << x;
  }
};

// Up, Right, Down, Left for every item, as the screen's columns lead.
const int Expected[ItemCount][4] = {
    {9, 23, 1, 13},  {0, 24, 2, 15},  {1, 25, 3, 14},  {2, 25, 4, 16},   {3, 10, 5, 18},   {4, 11, 6, 18},
    {5, 12, 7, 18},  {6, 19, 8, 18},  {7, 20, 9, 18},  {8, 20, 0, 18},   {25, 18, 11, 4},  {10, 18, 12, 5},
    {11, 18, 19, 6}, {18, 0, 15, 23}, {15, 2, 16, 25}, {13, 1, 14, 24},  {14, 3, 17, 25},  {16, 3, 18, 10},
    {17, 4, 13, 10}, {12, 21, 20, 7}, {19, 22, 23, 8}, {12, 18, 22, 19}, {21, 18, 23, 20}, {20, 13, 24, 0},
    {23, 15, 25, 1}, {24, 14, 10, 2},
};
const int DirectionKey[4] = {KeyUp, KeyRight, KeyDown, KeyLeft};
const char* const DirectionName[4] = {"Up", "Right", "Down", "Left"};

// The shortest way from one item to another along the expected table.
std::vector<int> Path(int from, int to) {
  int previous[ItemCount], how[ItemCount];
  for (int& p : previous) p = -1;
  std::deque<int> todo{from};
  previous[from] = from;
  while (!todo.empty()) {
    int at = todo.front();
    todo.pop_front();
    for (int d = 0; d < 4; ++d) {
      int next = Expected[at][d];
      if (previous[next] != -1) continue;
      previous[next] = at;
      how[next] = d;
      todo.push_back(next);
    }
  }
  std::vector<int> directions;
  for (int at = to; at != from; at = previous[at]) directions.insert(directions.begin(), how[at]);
  return directions;
}

TEST_F(PanelNavigation, EveryItemEveryDirection) {
  Build();
  // Visit each item and press each arrow there, coming back in between;
  // the focus after every key is compared with the table.
  std::vector<int> keys, focusAfter, fromItem, direction;
  int at = 0;
  auto press = [&](int d) {
    fromItem.push_back(at);
    direction.push_back(d);
    at = Expected[at][d];
    keys.push_back(DirectionKey[d]);
    focusAfter.push_back(at);
  };
  for (int i = 0; i < ItemCount; ++i) {
    for (int d : Path(at, i)) press(d);
    for (int d = 0; d < 4; ++d) {
      press(d);
      for (int back : Path(at, i)) press(back);
    }
  }
  Queue(keys);
  con.Keys({KeyEsc});
  ASSERT_FALSE(MainLoop(WList, settings, process));
  ASSERT_EQ(con.seen.size(), keys.size() + 1);

  ExpectFocusOn(con.seen[0], 0);  // the loop starts on Serial Cable
  for (size_t k = 0; k < keys.size(); ++k) {
    const ScreenModel& after = con.seen[k + 1];
    ASSERT_EQ(FocusedItem(after), focusAfter[k]) << DirectionName[direction[k]] << " from item " << fromItem[k];
    ASSERT_EQ(TextOf(after, 6, 22, 69), HelpRow(Items[focusAfter[k]].help));
  }
  EXPECT_EQ(OnItems(WList), DefaultOn);  // moving toggles nothing
}

TEST_F(PanelNavigation, OtherKeysOnlyRedraw) {
  Build();
  // A letter, Tab, Backspace, F4, F10, Home, End, PgDn, Ins, Del.
  Queue({'a', 'Z', '\t', 8, 0x3E00, 0x4400, 0x4700, 0x4F00, 0x5100, 0x5200, 0x5300, KeyEsc});
  ASSERT_FALSE(MainLoop(WList, settings, process));
  EXPECT_EQ(con.KeysLeft(), 0u);  // only Esc ended the loop
  ExpectFocusOn(con.seen[0], 0);
  for (size_t k = 1; k < con.seen.size(); ++k)
    EXPECT_EQ(memcmp(con.seen[k].cell, con.seen[0].cell, sizeof con.seen[0].cell), 0) << k;
  EXPECT_EQ(memcmp(ConsoleModel().cell, con.seen[0].cell, sizeof con.seen[0].cell), 0);
  EXPECT_EQ(OnItems(WList), DefaultOn);
  EXPECT_TRUE(std::filesystem::is_empty("."));  // nothing launched
}

TEST_F(PanelNavigation, EscFirstLeavesEverythingAsLoaded) {
  // A hand-edited file: no rule applies.
  const char* const handEdited =
      "Serial Cable, Modem, 2 Players, 4 Players, Cooperative, Deathmatch 2.0, Doom 2 Map, Hexen Map, "
      "COM 1, COM 2, Already Connected, Wait for call";
  SetFlags(settings, handEdited);
  Build();
  con.Keys({KeyEsc});
  EXPECT_FALSE(MainLoop(WList, settings, process));
  EXPECT_EQ(OnItems(WList), On(handEdited));
  ExpectFocusOn(ConsoleModel(), 0);
}

TEST_F(PanelNavigation, SpaceAndEnterToggleTheFocusedItemAndApplyTheRules) {
  Build();
  Queue({KeyDown, KeySpace, KeyDown, KeyEnter, KeyEsc});  // Modem, then IPX Network
  ASSERT_FALSE(MainLoop(WList, settings, process));
  EXPECT_EQ(OnItems(WList), On("IPX Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"));
  EXPECT_EQ(FlagsOn(settings), OnItems(WList));
  EXPECT_EQ(FocusedItem(con.seen[2]), ItemModem);  // still focused after its toggle
  EXPECT_EQ(TextOf(con.seen[2], 7, 7, 4), "(*) ");
  ExpectFocusOn(ConsoleModel(), ItemIPX);
}

TEST_F(PanelNavigation, F1LaunchesAloneAndEnds) {
  Build();
  con.Keys({KeyF1, 'x'});
  EXPECT_EQ(MainLoop(WList, settings, process).value_or(LaunchRecord{}).connection, LaunchRecord::Single);
  EXPECT_EQ(con.KeysLeft(), 1u);  // no key read after the launch
  EXPECT_EQ(Get("KOBLAN.BAT").substr(0, 16), "DOOM2 @KOB.TMP\r\n");
}

TEST_F(PanelNavigation, F2LaunchesTheFirstConnectionTypeThatIsOn) {
  struct Case {
    const char* name;
    const char* states;
    std::string batch;       // "" for no launch
    const char* inResponse;  // a line KOB.TMP must hold, or null
    const char* notInResponse;
  } cases[] = {
      {"modem before serial", "Serial Cable, Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call",
       "SERSETUP @KOB.TMP\r\n\r\n", "\r\n-answer\r\n", nullptr},
      {"serial", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call", "SERSETUP @KOB.TMP\r\n\r\n",
       "-COM1\r\n", "-answer"},
      {"IPX before TCP/IP", "IPX Network, TCP/IP Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected",
       "IPXSETUP @KOB.TMP\r\n\r\n", "-nodes 4\r\n", nullptr},
      {"none on", "2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("KOBLAN.BAT");
    std::filesystem::remove("KOB.TMP");
    SetFlags(settings, c.states);
    if (WList) FinishWindowList(WList);
    Build();
    con.Keys({KeyF2, KeyEsc});
    EXPECT_EQ(MainLoop(WList, settings, process).has_value(), !c.batch.empty());
    if (c.batch.empty()) {
      EXPECT_EQ(con.KeysLeft(), 0u);  // the loop went on to the Esc
      EXPECT_FALSE(std::filesystem::exists("KOBLAN.BAT"));
      ExpectFocusOn(ConsoleModel(), 0);
    } else {
      EXPECT_EQ(con.KeysLeft(), 1u);
      EXPECT_EQ(Get("KOBLAN.BAT"), c.batch);
      const std::string tmp = Get("KOB.TMP");
      if (c.inResponse) {
        EXPECT_NE(tmp.find(c.inResponse), std::string::npos) << tmp;
      }
      if (c.notInResponse) {
        EXPECT_EQ(tmp.find(c.notInResponse), std::string::npos) << tmp;
      }
    }
    con.seen.clear();
    while (con.KeysLeft()) getch();
  }
}

TEST_F(PanelNavigation, TcpLaunchGivenUpKeepsThePanelRunning) {
  // One computer listed, two players wanted: the launch cannot be made.
  std::ofstream("KOB.LST") << "_START\r\nalpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n"
                              "_END\r\n";
  SetFlags(settings, "TCP/IP Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected");
  Build();
  con.Keys({KeyF2, 'k', KeyEsc});
  EXPECT_FALSE(MainLoop(WList, settings, process));
  EXPECT_EQ(con.KeysLeft(), 0u);
  EXPECT_FALSE(std::filesystem::exists("KOBLAN.BAT"));
  EXPECT_FALSE(std::filesystem::exists("KOB.TMP"));
  ExpectFocusOn(ConsoleModel(), 0);
}

TEST_F(PanelNavigation, F3SelectsWadsAndGoesOn) {
  std::ofstream("KOB.LST") << "_WADSTART\r\nCastle CASTLE.WAD\r\nStation STATION.WAD\r\n_END\r\n";
  Build();
  con.Keys({KeyF3, KeyRight, KeySpace, KeyEsc, KeyEsc});
  EXPECT_FALSE(MainLoop(WList, settings, process));
  EXPECT_EQ(settings._Wads[0], 1);
  EXPECT_EQ(settings._Wads[1], -1);
  // The picker is gone and the panel stands as before, focus and help redrawn.
  const ScreenModel& back = con.seen[4];
  EXPECT_EQ(memcmp(back.cell, con.seen[0].cell, sizeof back.cell), 0);
  EXPECT_EQ(OnItems(WList), DefaultOn);
}

TEST_F(PanelNavigation, NullListIsRefusedAtOnce) {
  EXPECT_FALSE(MainLoop(nullptr, settings, process));
  EXPECT_EQ(S::Text(1, 1, 42), "KOB Error: Couldn't initialize Window List");
  EXPECT_EQ(wherey(), 2);
  EXPECT_TRUE(con.seen.empty());  // no key wait
}

}  // namespace
