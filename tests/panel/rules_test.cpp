// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panel/rules.h"
#include "panel_fixture.h"

using namespace conio;

using namespace paneltest;
using S = ScriptedConsole;

namespace {

class PanelRules : public Panel {
 protected:
  // What the main loop does on Space: toggle, then the rules.
  void Press(int item) {
    WList[item]->Toggle();
    EXPECT_EQ(CheckSelection(WList, item), 0);
  }
  void Start(const std::string& states) {
    SetDefaultSettings();
    SetFlags(states);
  }
  void Rebuild() {
    if (WList) FinishWindowList(WList);
    WList = nullptr;
    ConsoleReset();
    con.seen.clear();
    Build();
    _setcursortype(0);  // as start-up leaves it
  }
};

std::vector<int> Typed(const std::string& text) { return {text.begin(), text.end()}; }

struct RuleCase {
  const char* name;
  const char* start;
  int item;
  std::string keys;  // what the entries and the class picker read
  const char* end;
};

// Groups: connection, players, game type, game, switches 13-18, COM, modem mode.
const RuleCase RuleCases[] = {
    {"serial forces 2 players and Already Connected", "0100 001 100 010 000000 1000 010", 0, "",
     "1000 100 100 010 000000 1000 100"},
    {"serial switches Call off", "0001 010 100 010 000000 1000 001", 0, "",
     "1000 100 100 010 000000 1000 100"},
    {"serial toggled while on stays on", "1000 100 100 010 000000 1000 100", 0, "",
     "1000 100 100 010 000000 1000 100"},
    {"modem forces 2 players, keeps Call", "0010 001 100 010 000000 1000 001", 1, "",
     "0100 100 100 010 000000 1000 001"},
    {"modem keeps Wait for call", "1000 100 100 010 000000 1000 010", 1, "",
     "0100 100 100 010 000000 1000 010"},
    {"modem toggled while on stays on", "0100 100 100 010 000000 1000 010", 1, "",
     "0100 100 100 010 000000 1000 010"},
    {"IPX keeps the players", "0001 001 100 010 000000 1000 100", 2, "",
     "0010 001 100 010 000000 1000 100"},
    {"IPX from serial", "1000 100 100 010 000000 1000 100", 2, "",
     "0010 100 100 010 000000 1000 100"},
    {"TCP/IP keeps the players", "0010 010 100 010 000000 1000 100", 3, "",
     "0001 010 100 010 000000 1000 100"},
    {"TCP/IP toggled while on stays on", "0001 100 100 010 000000 1000 100", 3, "",
     "0001 100 100 010 000000 1000 100"},

    {"2 players", "0010 001 100 010 000000 1000 100", 4, "", "0010 100 100 010 000000 1000 100"},
    {"2 players toggled while on", "0010 100 100 010 000000 1000 100", 4, "",
     "0010 100 100 010 000000 1000 100"},
    {"3 players refused with serial", "1000 100 100 010 000000 1000 100", 5, "",
     "1000 100 100 010 000000 1000 100"},
    {"3 players refused with modem", "0100 100 100 010 000000 1000 100", 5, "",
     "0100 100 100 010 000000 1000 100"},
    {"4 players refused with serial", "1000 100 100 010 000000 1000 100", 6, "",
     "1000 100 100 010 000000 1000 100"},
    {"4 players refused with modem", "0100 100 100 010 000000 1000 100", 6, "",
     "0100 100 100 010 000000 1000 100"},
    {"refusal touches only 3 and 2 players", "1000 001 100 010 000000 1000 100", 5, "",
     "1000 101 100 010 000000 1000 100"},
    {"3 players with IPX", "0010 001 100 010 000000 1000 100", 5, "",
     "0010 010 100 010 000000 1000 100"},
    {"4 players with TCP/IP", "0001 010 100 010 000000 1000 100", 6, "",
     "0001 001 100 010 000000 1000 100"},
    {"3 players toggled while on", "0010 010 100 010 000000 1000 100", 5, "",
     "0010 010 100 010 000000 1000 100"},
    {"4 players toggled while on", "0001 001 100 010 000000 1000 100", 6, "",
     "0001 001 100 010 000000 1000 100"},

    {"cooperative", "1000 100 001 010 000000 1000 100", 7, "", "1000 100 100 010 000000 1000 100"},
    {"deathmatch 2.0", "1000 100 100 010 000000 1000 100", 8, "",
     "1000 100 010 010 000000 1000 100"},
    {"old deathmatch", "1000 100 010 010 000000 1000 100", 9, "",
     "1000 100 001 010 000000 1000 100"},
    {"deathmatch 2.0 toggled while on", "1000 100 010 010 000000 1000 100", 8, "",
     "1000 100 010 010 000000 1000 100"},

    {"Doom/Heretic asks episode and map", "1000 100 100 010 000000 1000 100", 10, "2\r5\r",
     "1000 100 100 100 000000 1000 100"},
    {"Doom/Heretic again asks again", "1000 100 100 100 000000 1000 100", 10, "\r\r",
     "1000 100 100 100 000000 1000 100"},
    {"Doom 2 Map asks its map", "1000 100 100 001 000000 1000 100", 11, "7\r",
     "1000 100 100 010 000000 1000 100"},
    {"Doom 2 Map again asks again", "1000 100 100 010 000000 1000 100", 11, "7\r",
     "1000 100 100 010 000000 1000 100"},
    {"Hexen Map asks map and class", "1000 100 100 100 000000 1000 100", 12, "3\r \x1b",
     "1000 100 100 001 000000 1000 100"},
    {"Hexen Map again asks again", "1000 100 100 001 000000 1000 100", 12, "3\r \x1b",
     "1000 100 100 001 000000 1000 100"},

    {"Skill on asks", "1000 100 100 010 000000 1000 100", 13, "4\r",
     "1000 100 100 010 100000 1000 100"},
    {"Skill off", "1000 100 100 010 100000 1000 100", 13, "", "1000 100 100 010 000000 1000 100"},
    {"Timer on asks", "1000 100 100 010 000000 1000 100", 14, "9\r",
     "1000 100 100 010 010000 1000 100"},
    {"Timer off", "1000 100 100 010 010000 1000 100", 14, "", "1000 100 100 010 000000 1000 100"},
    {"Turbo on asks", "1000 100 100 010 000000 1000 100", 18, "150\r",
     "1000 100 100 010 000001 1000 100"},
    {"Turbo off", "1000 100 100 010 000001 1000 100", 18, "", "1000 100 100 010 000000 1000 100"},
    {"Use WAD list on", "1000 100 100 010 000000 1000 100", 15, "",
     "1000 100 100 010 001000 1000 100"},
    {"Use WAD list off", "1000 100 100 010 001000 1000 100", 15, "",
     "1000 100 100 010 000000 1000 100"},
    {"Respawning on", "1000 100 100 010 000000 1000 100", 16, "",
     "1000 100 100 010 000100 1000 100"},
    {"No monsters on", "1000 100 100 010 000000 1000 100", 17, "",
     "1000 100 100 010 000010 1000 100"},
    {"No monsters off", "1000 100 100 010 000010 1000 100", 17, "",
     "1000 100 100 010 000000 1000 100"},

    {"COM 1", "1000 100 100 010 000000 0001 100", 19, "", "1000 100 100 010 000000 1000 100"},
    {"COM 2", "1000 100 100 010 000000 1000 100", 20, "", "1000 100 100 010 000000 0100 100"},
    {"COM 3", "1000 100 100 010 000000 0100 100", 21, "", "1000 100 100 010 000000 0010 100"},
    {"COM 4", "1000 100 100 010 000000 0010 100", 22, "", "1000 100 100 010 000000 0001 100"},
    {"COM 1 toggled while on", "1000 100 100 010 000000 1000 100", 19, "",
     "1000 100 100 010 000000 1000 100"},
    {"COM port with IPX", "0010 001 100 010 000000 1000 100", 21, "",
     "0010 001 100 010 000000 0010 100"},

    {"Already Connected", "0100 100 100 010 000000 1000 001", 23, "",
     "0100 100 100 010 000000 1000 100"},
    {"Wait for call", "0100 100 100 010 000000 1000 100", 24, "",
     "0100 100 100 010 000000 1000 010"},
    {"Call asks the number", "0100 100 100 010 000000 1000 010", 25, "555\r",
     "0100 100 100 010 000000 1000 001"},
    {"Call again asks again", "0100 100 100 010 000000 1000 001", 25, "\r",
     "0100 100 100 010 000000 1000 001"},
    {"modem mode with serial", "1000 100 100 010 000000 1000 100", 24, "",
     "1000 100 100 010 000000 1000 010"},
};

TEST_F(PanelRules, EveryRule) {
  for (const RuleCase& c : RuleCases) {
    SCOPED_TRACE(c.name);
    Start(c.start);
    Rebuild();
    Queue(Typed(c.keys));
    EXPECT_NO_THROW(Press(c.item)) << "asked for more keys than expected";
    EXPECT_EQ(con.KeysLeft(), 0u) << "did not ask for the value";
    EXPECT_EQ(StatesOf(WList), Compact(c.end));
    EXPECT_EQ(FlagsAsStates(), StatesOf(WList)) << "settings record not in step";
    // Every item shows its state.
    for (int i = 0; i < ItemCount; ++i)
      EXPECT_EQ(S::Text(Items[i].column, Items[i].row, 4),
                WList[i]->State == 1 ? "(*) " : "( ) ")
          << i;
    while (con.KeysLeft()) getch();
  }
}

TEST_F(PanelRules, IndexOutsideTheItemsOnlyCopiesTheStates) {
  Build();
  for (int index : {-1, 26, 79}) {
    SCOPED_TRACE(index);
    WList[ItemTCP]->State = 1;  // set behind the rules' back
    EXPECT_EQ(CheckSelection(WList, index), 0);
    EXPECT_EQ(StatesOf(WList), Compact("1001 100 100 010 000000 1000 100"));
    EXPECT_EQ(StateTCP, 1);
    StateTCP = 0;
  }
}

// Fields that go with an item that went off are cleared; others stay.
TEST_F(PanelRules, FieldsClearedWhenTheirItemGoesOff) {
  struct Blank {
    int x, y, width, attr;
  };
  struct Case {
    const char* name;
    const char* start;
    int item;
    std::string keys;
    std::vector<Blank> blank;
    std::vector<std::pair<Blank, std::string>> shown;
  } cases[] = {
      {"Doom 2 clears episode, map, Hexen map and class",
       "1000 100 100 101 000000 1000 100", 11, "5\r",
       {{41, 13, 2, 0x4F}, {49, 13, 3, 0x4F}, {41, 15, 15, 0x4F}},
       {{{42, 14, 3, 0x4F}, "5  "}}},
      {"Doom/Heretic clears Doom 2 map, Hexen map and class",
       "1000 100 100 011 000000 1000 100", 10, "2\r3\r",
       {{42, 14, 3, 0x4F}, {41, 15, 18, 0x4F}},
       {{{41, 13, 2, 0x4F}, "2 "}, {{49, 13, 3, 0x4F}, "3  "}}},
      {"Hexen clears episode, map and Doom 2 map", "1000 100 100 110 000000 1000 100", 12,
       "6\r \x1b",
       {{41, 13, 2, 0x4F}, {49, 13, 3, 0x4F}, {42, 14, 3, 0x4F}},
       {{{41, 15, 3, 0x4F}, "6  "}, {{44, 15, 10, 0x4F}, "/ Fighter "}}},
      {"Skill off", "1000 100 100 010 100000 1000 100", 13, "", {{62, 6, 2, 0x0F}}, {}},
      {"Timer off", "1000 100 100 010 010000 1000 100", 14, "", {{62, 8, 3, 0x0F}}, {}},
      {"Turbo off", "1000 100 100 010 000001 1000 100", 18, "", {{62, 11, 4, 0x0F}}, {}},
      {"Already Connected keeps the number", "0100 100 100 010 000000 1000 001", 23, "", {},
       {{{33, 9, 15, 0x0F}, "0123 456       "}}},
      {"Wait for call keeps the number", "0100 100 100 010 000000 1000 001", 24, "", {},
       {{{33, 9, 15, 0x0F}, "0123 456       "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.start);
    _ED1 = 4, _LD1 = 9, _LD2 = 31, _LH = 27, HexenClass = 1, _Skill = 4, _Timer = 60,
    _Turbo = 200;
    strcpy(_Telefono, "0123 456");
    Rebuild();
    Queue(Typed(c.keys));
    Press(c.item);
    for (const Blank& b : c.blank)
      for (int x = b.x; x < b.x + b.width; ++x) {
        EXPECT_EQ(S::Char(x, b.y), ' ') << x << "," << b.y;
        EXPECT_EQ(S::Attr(x, b.y), b.attr) << x << "," << b.y;
      }
    for (const auto& [where, text] : c.shown) {
      EXPECT_EQ(S::Text(where.x, where.y, where.width), text);
      EXPECT_EQ(S::Attr(where.x, where.y), where.attr);
    }
  }
  // The numbers stay while their items are off.
  EXPECT_EQ(_Turbo, 200);
}

TEST_F(PanelRules, ClassPicker) {
  struct Case {
    std::vector<int> keys;
    int16_t hexenClass;
    const char* label;
  } cases[] = {
      {{KeySpace, KeyEsc}, 0, "/ Fighter "},
      {{KeyRight, KeyEnter, KeyEsc}, 1, "/ Cleric  "},
      // Esc without a choice does not close; a second choice is refused.
      {{KeyEsc, KeyRight, KeyRight, KeySpace, KeyLeft, KeySpace, KeyEsc}, 2, "/ Mage    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexenClass);
    Start(DefaultStates);
    HexenClass = 7;
    Rebuild();
    Queue(Typed("12\r"));
    Queue(c.keys);
    Press(ItemHexen);
    EXPECT_EQ(con.KeysLeft(), 0u);
    EXPECT_EQ(HexenClass, c.hexenClass);
    EXPECT_EQ(S::Text(41, 15, 13), std::string("12 ") + c.label);
    for (int x = 41; x <= 53; ++x) EXPECT_EQ(S::Attr(x, 15), 0x4F) << x;
    // The picker was titled and centred over the panel, and is gone again.
    const ScreenModel& picker = con.seen[3];
    EXPECT_NE(TextOf(picker, 6, 10, 69).find("Select the class you want. ESC to finish"),
              std::string::npos);
    EXPECT_EQ(TextOf(picker, 4, 12, 44),
              "( ) Fighter       ( ) Cleric        ( ) Mage");
    EXPECT_EQ(S::Text(27, 12, 17), "( ) Doom/Heretic ");
  }
}

}  // namespace
