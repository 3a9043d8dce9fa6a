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

// The tests drive the rules through one order of calls: Start fills the settings, a test may then
// change single values, Rebuild draws a new panel from them, Queue supplies the keys, and Press
// runs the rules on one item. Afterwards the list, the settings and the screen can be compared.
class PanelRules : public Panel {
 protected:
  // What the main loop does on Space: toggle, then the rules.
  void Press(int item) { EXPECT_EQ(CheckSelection(WList, settings, item), 0); }
  // Changes the settings record alone. A panel already built still shows the earlier state, so
  // Rebuild has to follow before Press.
  void Start(const std::string& states) {
    // Starts from a fresh record, so numbers, class and telephone number set for one case do not
    // reach the next.
    settings = Settings{};
    SetFlags(settings, states);
  }
  // Lets one test go through many cases, each with a list, a screen and a record of seen screens
  // of its own. Values meant to be on the panel must be in the settings before this call.
  void Rebuild() {
    // The first call in a test may find no list yet; later ones end the list of the case before.
    if (WList) FinishWindowList(WList);
    // The finished list must not be used or finished a second time, so the pointer is dropped
    // before a new list is built.
    WList = nullptr;
    ConsoleReset();
    // Screens are counted from here: ClassPicker takes one by its index, which would shift if
    // those of an earlier case remained.
    con.seen.clear();
    Build();
    // Comes after ConsoleReset, so the reset cannot undo it. In conio 0 is _NOCURSOR, the hidden
    // cursor.
    _setcursortype(0);  // as start-up leaves it
  }
};

// Widens each character to an int key code, the form Queue takes: "2\r5\r" becomes 50, 13, 53, 13.
// Keys without a character, such as KeyRight, are given as a list of ints instead. An empty text
// gives no keys.
std::vector<int> Typed(const std::string& text) { return {text.begin(), text.end()}; }

// One key press on one item. The table has at least one row for each index from 0 to 25, and for
// many items a second row where the item is already on.
struct RuleCase {
  const char* name;
  // Need not be a state the rules themselves would leave: one row starts with Serial Cable and 4
  // Players together, to show that refusing 3 Players turns 2 Players on and leaves 4 Players as
  // it was.
  const char* start;
  int item;
  // Empty means that the rule must ask nothing. A lone "\r" accepts an entry without typing, and
  // "3\r \x1b" is map 3, Enter, then Space to choose a class and Esc to close the picker. A hex
  // escape takes in all hex digits after it, so keep \x1b last or split the literal.
  std::string keys;  // what the entries and the class picker read
  // The whole set of items, not just the changed ones, so an item that a rule switches by mistake
  // fails the row too.
  const char* end;
};

// start and end: the items that are on before the key and after the rules.
const RuleCase RuleCases[] = {
    {"serial forces 2 players and Already Connected", "Modem, 4 Players, Cooperative, Doom 2 Map, COM 1, Wait for call",
     0, "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"serial switches Call off", "TCP/IP Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Call", 0, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"serial toggled while on stays on", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected",
     0, "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"modem forces 2 players, keeps Call", "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Call", 1, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call"},
    {"modem keeps Wait for call", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call", 1, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call"},
    {"modem toggled while on stays on", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call", 1, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call"},
    {"IPX keeps the players", "TCP/IP Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 2, "",
     "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"IPX from serial", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 2, "",
     "IPX Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"TCP/IP keeps the players", "IPX Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 3, "",
     "TCP/IP Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"TCP/IP toggled while on stays on", "TCP/IP Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected",
     3, "", "TCP/IP Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},

    {"2 players", "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 4, "",
     "IPX Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"2 players toggled while on", "IPX Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 4, "",
     "IPX Network, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"3 players refused with serial", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 5,
     "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"3 players refused with modem", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 5, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"4 players refused with serial", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 6,
     "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"4 players refused with modem", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 6, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"refusal touches only 3 and 2 players",
     "Serial Cable, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 5, "",
     "Serial Cable, 2 Players, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"3 players with IPX", "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 5, "",
     "IPX Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"4 players with TCP/IP", "TCP/IP Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 6, "",
     "TCP/IP Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"3 players toggled while on", "IPX Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 5, "",
     "IPX Network, 3 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"4 players toggled while on", "TCP/IP Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 6,
     "", "TCP/IP Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},

    {"cooperative", "Serial Cable, 2 Players, Old Deathmatch, Doom 2 Map, COM 1, Already Connected", 7, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"deathmatch 2.0", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 8, "",
     "Serial Cable, 2 Players, Deathmatch 2.0, Doom 2 Map, COM 1, Already Connected"},
    {"old deathmatch", "Serial Cable, 2 Players, Deathmatch 2.0, Doom 2 Map, COM 1, Already Connected", 9, "",
     "Serial Cable, 2 Players, Old Deathmatch, Doom 2 Map, COM 1, Already Connected"},
    {"deathmatch 2.0 toggled while on", "Serial Cable, 2 Players, Deathmatch 2.0, Doom 2 Map, COM 1, Already Connected",
     8, "", "Serial Cable, 2 Players, Deathmatch 2.0, Doom 2 Map, COM 1, Already Connected"},

    {"Doom/Heretic asks episode and map", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected",
     10, "2\r5\r", "Serial Cable, 2 Players, Cooperative, Doom/Heretic, COM 1, Already Connected"},
    {"Doom/Heretic again asks again", "Serial Cable, 2 Players, Cooperative, Doom/Heretic, COM 1, Already Connected",
     10, "\r\r", "Serial Cable, 2 Players, Cooperative, Doom/Heretic, COM 1, Already Connected"},
    {"Doom 2 Map asks its map", "Serial Cable, 2 Players, Cooperative, Hexen Map, COM 1, Already Connected", 11, "7\r",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Doom 2 Map again asks again", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 11,
     "7\r", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Hexen Map asks map and class", "Serial Cable, 2 Players, Cooperative, Doom/Heretic, COM 1, Already Connected", 12,
     "3\r \x1b", "Serial Cable, 2 Players, Cooperative, Hexen Map, COM 1, Already Connected"},
    {"Hexen Map again asks again", "Serial Cable, 2 Players, Cooperative, Hexen Map, COM 1, Already Connected", 12,
     "3\r \x1b", "Serial Cable, 2 Players, Cooperative, Hexen Map, COM 1, Already Connected"},

    {"Skill on asks", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 13, "4\r",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Skill, COM 1, Already Connected"},
    {"Skill off", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Skill, COM 1, Already Connected", 13, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Timer on asks", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 14, "9\r",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Timer, COM 1, Already Connected"},
    {"Timer off", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Timer, COM 1, Already Connected", 14, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Turbo on asks", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 18, "150\r",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Turbo, COM 1, Already Connected"},
    {"Turbo off", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Turbo, COM 1, Already Connected", 18, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Use WAD list on", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 15, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Use WAD list, COM 1, Already Connected"},
    {"Use WAD list off", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Use WAD list, COM 1, Already Connected", 15,
     "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Respawning on", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 16, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Respawning, COM 1, Already Connected"},
    {"No monsters on", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 17, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, No monsters, COM 1, Already Connected"},
    {"No monsters off", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, No monsters, COM 1, Already Connected", 17,
     "", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},

    {"COM 1", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 4, Already Connected", 19, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"COM 2", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 20, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 2, Already Connected"},
    {"COM 3", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 2, Already Connected", 21, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 3, Already Connected"},
    {"COM 4", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 3, Already Connected", 22, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 4, Already Connected"},
    {"COM 1 toggled while on", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 19, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"COM port with IPX", "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 21, "",
     "IPX Network, 4 Players, Cooperative, Doom 2 Map, COM 3, Already Connected"},

    {"Already Connected", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call", 23, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected"},
    {"Wait for call", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 24, "",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call"},
    {"Call asks the number", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call", 25, "555\r",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call"},
    {"Call again asks again", "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call", 25, "\r",
     "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call"},
    {"modem mode with serial", "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected", 24, "",
     "Serial Cable, 2 Players, Cooperative, Doom 2 Map, COM 1, Wait for call"},
};

// Runs each row against a new panel and checks the result in three places: the states in the list,
// the flags in the settings and the marks on the screen. The checks are EXPECTs, so a failing row
// does not keep the later ones from running.
TEST_F(PanelRules, EveryRule) {
  for (const RuleCase& c : RuleCases) {
    SCOPED_TRACE(c.name);
    Start(c.start);
    Rebuild();
    // Queued once the panel stands, so the keys are there for the rules alone.
    Queue(Typed(c.keys));
    // Reading past the last queued key throws, which turns a question too many into a failure
    // instead of an endless wait.
    EXPECT_NO_THROW(Press(c.item)) << "asked for more keys than expected";
    // The other side of the check above: together they demand exactly the queued number of keys.
    // For "2\r5\r" that is four, so a rule that asked for the episode but not the map would leave
    // two.
    EXPECT_EQ(con.KeysLeft(), 0u) << "did not ask for the value";
    EXPECT_EQ(OnItems(WList), On(c.end));
    // The list and the settings hold the states separately, so a rule that changed just one of
    // them would pass the check before this one and fail here.
    EXPECT_EQ(FlagsOn(settings), OnItems(WList)) << "settings record not in step";
    // Every item shows its state.
    for (int i = 0; i < ItemCount; ++i)
      EXPECT_EQ(S::Text(Items[i].column, Items[i].row, 4), WList[i]->State == 1 ? "(*) " : "( ) ") << i;
    while (con.KeysLeft()) getch();
  }
}

// The settings hold the truth: an index outside the items changes nothing,
// and an item's state set behind the rules' back is shown as the settings
// have it again.
TEST_F(PanelRules, IndexOutsideTheItemsChangesNothingAndTheItemsShowTheSettings) {
  // Built without Start, so the fixture's own settings apply; the checks below expect them to have
  // the DefaultOn items on.
  Build();
  // The nearest index on either side of the valid 0 to 25, and one far beyond.
  for (int index : {-1, 26, 79}) {
    SCOPED_TRACE(index);
    // Set anew in each pass, because the call below puts it back to off.
    WList[ItemTCP]->State = 1;  // set behind the rules' back
    // An index outside the items still gives 0, the same result Press expects for a valid one.
    EXPECT_EQ(CheckSelection(WList, settings, index), 0);
    EXPECT_EQ(FlagsOn(settings), DefaultOn);
    EXPECT_EQ(OnItems(WList), DefaultOn);
    // The mark has to be drawn again too; putting State right in the list alone would not show on
    // the panel.
    EXPECT_EQ(S::Text(Items[ItemTCP].column, Items[ItemTCP].row, 4), "( ) ");
  }
}

// Fields that go with an item that went off are cleared; others stay.
TEST_F(PanelRules, FieldsClearedWhenTheirItemGoesOff) {
  // A run of cells in one row, starting at column x, with the colour it must have. It also gives
  // the place of the texts in shown, where the cells are not blank.
  struct Blank {
    int x, y, width, attr;
  };
  struct Case {
    const char* name;
    // The map cases turn on two items that normally exclude each other, such as Doom/Heretic and
    // Hexen Map, so that one key press has the fields of both to clear.
    const char* start;
    int item;
    std::string keys;
    // Cells that must be spaces after the rules, in the attribute given: 0x4F is bright white on
    // red, 0x0F bright white on black.
    std::vector<Blank> blank;
    // Fields that must hold a text after the rules, either just typed or kept from before.
    std::vector<std::pair<Blank, std::string>> shown;
  } cases[] = {
      {"Doom 2 clears episode, map, Hexen map and class",
       "Serial Cable, 2 Players, Cooperative, Doom/Heretic, Hexen Map, COM 1, Already Connected",
       11,
       "5\r",
       {{41, 13, 2, 0x4F}, {49, 13, 3, 0x4F}, {41, 15, 15, 0x4F}},
       {{{42, 14, 3, 0x4F}, "5  "}}},
      {"Doom/Heretic clears Doom 2 map, Hexen map and class",
       "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Hexen Map, COM 1, Already Connected",
       10,
       "2\r3\r",
       {{42, 14, 3, 0x4F}, {41, 15, 18, 0x4F}},
       {{{41, 13, 2, 0x4F}, "2 "}, {{49, 13, 3, 0x4F}, "3  "}}},
      {"Hexen clears episode, map and Doom 2 map",
       "Serial Cable, 2 Players, Cooperative, Doom/Heretic, Doom 2 Map, COM 1, Already Connected",
       12,
       "6\r \x1b",
       {{41, 13, 2, 0x4F}, {49, 13, 3, 0x4F}, {42, 14, 3, 0x4F}},
       {{{41, 15, 3, 0x4F}, "6  "}, {{44, 15, 10, 0x4F}, "/ Fighter "}}},
      {"Skill off",
       "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Skill, COM 1, Already Connected",
       13,
       "",
       {{62, 6, 2, 0x0F}},
       {}},
      {"Timer off",
       "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Timer, COM 1, Already Connected",
       14,
       "",
       {{62, 8, 3, 0x0F}},
       {}},
      {"Turbo off",
       "Serial Cable, 2 Players, Cooperative, Doom 2 Map, Turbo, COM 1, Already Connected",
       18,
       "",
       {{62, 11, 4, 0x0F}},
       {}},
      {"Already Connected keeps the number",
       "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call",
       23,
       "",
       {},
       {{{33, 9, 15, 0x0F}, "0123 456       "}}},
      {"Wait for call keeps the number",
       "Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Call",
       24,
       "",
       {},
       {{{33, 9, 15, 0x0F}, "0123 456       "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.start);
    // Every field gets a value before the panel is built, since one that was empty from the start
    // would pass as cleared. The values also differ from the typed ones: map 31 is in the settings
    // where the Doom 2 case types 5.
    settings._ED1 = 4, settings._LD1 = 9, settings._LD2 = 31, settings._LH = 27, settings.HexenClass = 1,
    settings._Skill = 4, settings._Timer = 60, settings._Turbo = 200;
    // Eight characters, which the expected text pads with seven spaces to the field's full 15
    // columns.
    strcpy(settings._Telefono, "0123 456");
    Rebuild();
    Queue(Typed(c.keys));
    Press(c.item);
    for (const Blank& b : c.blank)
      for (int x = b.x; x < b.x + b.width; ++x) {
        // Character and colour are checked apart, because a space in the wrong colour would still
        // show as a patch on the panel.
        EXPECT_EQ(S::Char(x, b.y), ' ') << x << "," << b.y;
        EXPECT_EQ(S::Attr(x, b.y), b.attr) << x << "," << b.y;
      }
    for (const auto& [where, text] : c.shown) {
      // Compared over the full width, so remains of a longer old value are found: 5 written over
      // 31 without clearing would read "51 " and not "5  ".
      EXPECT_EQ(S::Text(where.x, where.y, where.width), text);
      // Looks at the first cell only; the colour of a whole field is checked for the blank ones
      // above.
      EXPECT_EQ(S::Attr(where.x, where.y), where.attr);
    }
  }
  // The numbers stay while their items are off.
  EXPECT_EQ(settings._Turbo, 200);
}

// Follows the choice of a class from the keys to the settings, to the label on the panel and to
// the picker's own screen.
TEST_F(PanelRules, ClassPicker) {
  struct Case {
    // Only the picker's keys; the map number is queued before them. The highlight starts on class
    // 0 and each Right moves it on by one, so two of them and Space choose class 2.
    std::vector<int> keys;
    int16_t hexenClass;
    // Padded to ten columns, so a shorter name fully covers a longer one.
    const char* label;
  } cases[] = {
      {{KeySpace, KeyEsc}, 0, "/ Fighter "},
      {{KeyRight, KeyEnter, KeyEsc}, 1, "/ Cleric  "},
      // Esc without a choice does not close; a second choice is refused.
      {{KeyEsc, KeyRight, KeyRight, KeySpace, KeyLeft, KeySpace, KeyEsc}, 2, "/ Mage    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexenClass);
    Start(DefaultOn);
    // None of the three classes, so the expected 0 for Fighter can only come from the picker
    // writing it.
    settings.HexenClass = 7;
    Rebuild();
    // Hexen asks for its map first and for the class after it. The keys queued next are added
    // behind these, so the order of the two calls matters.
    Queue(Typed("12\r"));
    Queue(c.keys);
    Press(ItemHexen);
    // Shows that the picker took the refused keys as well and stayed open until the last Esc: in
    // the third case that is seven keys after the three for the map.
    EXPECT_EQ(con.KeysLeft(), 0u);
    EXPECT_EQ(settings.HexenClass, c.hexenClass);
    // Map and class share one field: three columns for the number and ten for the label, 41 to 53.
    EXPECT_EQ(S::Text(41, 15, 13), std::string("12 ") + c.label);
    for (int x = 41; x <= 53; ++x) EXPECT_EQ(S::Attr(x, 15), 0x4F) << x;
    // The picker was titled and centred over the panel, and is gone again.
    const ScreenModel& picker = con.seen[3];
    // Index 3 goes with the three keys of "12\r" that come before the picker's first one. A map
    // number of another length would need another index.
    EXPECT_NE(TextOf(picker, 6, 10, 69).find("Select the class you want. ESC to finish"), std::string::npos);
    // Taken before the first choice, so all three classes are still unmarked.
    EXPECT_EQ(TextOf(picker, 4, 12, 44), "( ) Fighter       ( ) Cleric        ( ) Mage");
    // These cells lie in the row where the picker had its classes, so the panel's own text here
    // shows that what was under it came back.
    EXPECT_EQ(S::Text(27, 12, 17), "( ) Doom/Heretic ");
  }
}

}  // namespace
