// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/config.h"
#include "model/rules.h"
#include "panel/rules.h"
#include "panel_fixture.h"

using namespace conio;

using namespace paneltest;
using S = ScriptedConsole;

namespace {

// Drives CheckSelection with scripted keys and checks how typed numbers and phone text end up in
// the settings and on the screen. A case runs in a fixed order: Prepare rebuilds the panel, Mark
// soils the field's cells, Queue supplies the keys, and CheckSelection then reads them. The
// console copies the screen at each key read, so a test can inspect both the entry in progress and
// the finished field. The last two tests call the text helpers directly, without a panel.
class PanelEntry : public Panel {
 protected:
  // Called once per table row, so it must undo the previous row. The old list is freed first
  // because Build overwrites WList; TearDown frees just the last one.
  void Prepare(const char* states) {
    if (WList) FinishWindowList(WList);
    WList = nullptr;
    settings = Settings{};
    SetFlags(settings, states);
    ConsoleReset();
    // Drops the screens of earlier cases, so an index into seen counts key reads from the start of
    // this case.
    con.seen.clear();
    Build();
    _setcursortype(0);  // as start-up leaves it
  }
  // Hides the fixture's Queue, which takes a vector of key codes; here keys come as text.
  void Queue(const std::string& keys) { con.Type(keys); }
  // Cells that must be overwritten, and one that must not be touched.
  static void Mark(int x, int y, int width, bool fill, bool sentinel) {
    // Yellow on blue is an attribute no case expects, so a cell the panel fails to redraw shows up
    // in the later checks.
    textattr(0x1E);
    if (fill) {
      gotoxy(x, y);
      for (int i = 0; i < width; ++i) cprintf("Q");
    }
    if (sentinel) {
      // The sentinel stands one cell right of the field: turbo starts at 62 and is 4 wide, so it
      // lands on 66.
      gotoxy(x + width, y);
      cprintf("Z");
    }
  }
};

struct EntryCase {
  const char* what;
  int item;
  std::string before;  // keys of an entry that comes first
  std::string typed;
  std::string after;  // keys of what comes after (the next entry, the class picker)
  // A pointer to member lets one loop set and check a different setting per row.
  int16_t Settings::*field;
  int16_t value;
  int x, y, width, attr;
  std::string echo;   // what the line input takes of the typed text
  std::string shown;  // the field after the entry
  // Also decides whether Mark fills the field beforehand; without a fill there is no old content
  // whose removal could be checked.
  bool clearedFirst;
  bool sentinel;
};

// Values out of range do not share one rule: skill 9 comes down to 5, while turbo 250, episode 5
// and map 33 become 1. Empty or zero input gives 3 for skill and 1 for turbo. Surplus keys are
// read but dropped, so "2405" leaves 240.
const EntryCase EntryCases[] = {
    {"turbo 250", 18, "", "250", "", &Settings::_Turbo, 1, 62, 11, 4, 0x0F, "250", "1   ", false, true},
    {"turbo 240", 18, "", "240", "", &Settings::_Turbo, 240, 62, 11, 4, 0x0F, "240", "240 ", false, true},
    {"turbo empty", 18, "", "", "", &Settings::_Turbo, 1, 62, 11, 4, 0x0F, "", "1   ", false, true},
    {"turbo 0", 18, "", "0", "", &Settings::_Turbo, 1, 62, 11, 4, 0x0F, "0", "1   ", false, true},
    {"turbo 2x5", 18, "", "2x5", "", &Settings::_Turbo, 2, 62, 11, 4, 0x0F, "2x5", "2   ", false, true},
    {"turbo 007", 18, "", "007", "", &Settings::_Turbo, 7, 62, 11, 4, 0x0F, "007", "7   ", false, true},
    {"turbo takes 3 keys", 18, "", "2405", "", &Settings::_Turbo, 240, 62, 11, 4, 0x0F, "240", "240 ", false, true},
    {"skill 9", 13, "", "9", "", &Settings::_Skill, 5, 62, 6, 2, 0x0F, "9", "5 ", false, true},
    {"skill 5", 13, "", "5", "", &Settings::_Skill, 5, 62, 6, 2, 0x0F, "5", "5 ", false, true},
    {"skill 0", 13, "", "0", "", &Settings::_Skill, 3, 62, 6, 2, 0x0F, "0", "3 ", false, true},
    {"skill x", 13, "", "x", "", &Settings::_Skill, 3, 62, 6, 2, 0x0F, "x", "3 ", false, true},
    {"skill empty", 13, "", "", "", &Settings::_Skill, 3, 62, 6, 2, 0x0F, "", "3 ", false, true},
    {"skill takes 1 key", 13, "", "12", "", &Settings::_Skill, 1, 62, 6, 2, 0x0F, "1", "1 ", false, true},
    {"timer 99", 14, "", "99", "", &Settings::_Timer, 99, 62, 8, 3, 0x0F, "99", "99 ", false, true},
    {"timer empty", 14, "", "", "", &Settings::_Timer, 1, 62, 8, 3, 0x0F, "", "1  ", false, true},
    {"timer takes 2 keys", 14, "", "100", "", &Settings::_Timer, 10, 62, 8, 3, 0x0F, "10", "10 ", false, true},
    {"episode 5", 10, "", "5", "\r", &Settings::_ED1, 1, 41, 13, 2, 0x4F, "5", "1 ", true, true},
    {"episode 4", 10, "", "4", "\r", &Settings::_ED1, 4, 41, 13, 2, 0x4F, "4", "4 ", true, true},
    {"episode 0", 10, "", "0", "\r", &Settings::_ED1, 1, 41, 13, 2, 0x4F, "0", "1 ", true, true},
    {"doom map 9", 10, "\r", "9", "", &Settings::_LD1, 9, 49, 13, 3, 0x4F, "9", "9  ", true, true},
    {"doom map x", 10, "\r", "x", "", &Settings::_LD1, 1, 49, 13, 3, 0x4F, "x", "1  ", true, true},
    {"doom 2 map 33", 11, "", "33", "", &Settings::_LD2, 1, 42, 14, 3, 0x4F, "33", "1  ", true, true},
    {"doom 2 map 32", 11, "", "32", "", &Settings::_LD2, 32, 42, 14, 3, 0x4F, "32", "32 ", true, true},
    {"doom 2 map takes 2 keys", 11, "", "123", "", &Settings::_LD2, 12, 42, 14, 3, 0x4F, "12", "12 ", true, true},
    // The class label follows the Hexen map at once, so no untouched cell there.
    {"hexen map 33", 12, "", "33", " \x1b", &Settings::_LH, 1, 41, 15, 3, 0x4F, "33", "1  ", true, false},
    {"hexen map 32", 12, "", "32", " \x1b", &Settings::_LH, 32, 41, 15, 3, 0x4F, "32", "32 ", true, false},
};

TEST_F(PanelEntry, NumbersAreTakenAndBroughtIntoRange) {
  for (const EntryCase& c : EntryCases) {
    SCOPED_TRACE(c.what);
    Prepare(DefaultOn);
    // No row expects 77, so an entry that leaves the setting untouched fails.
    settings.*c.field = 77;
    Mark(c.x, c.y, c.width, c.clearedFirst, c.sentinel);
    // Picking Doom/Heretic asks for the episode and then the map. An episode row therefore ends
    // the map entry through after, and a map row passes the episode with the "\r" in before.
    Queue(c.before + c.typed + "\r" + c.after);
    CheckSelection(WList, settings, c.item);
    ASSERT_EQ(con.KeysLeft(), 0u);

    // While the Enter of this entry is read: the cursor shows, the echo
    // stands white on black in the field, an old content is gone.
    const ScreenModel& typing = con.seen.at(c.before.size() + c.typed.size());
    EXPECT_TRUE(typing.cursorVisible);
    const std::string field = TextOf(typing, c.x, c.y, c.width);
    EXPECT_EQ(field.substr(0, c.echo.size()), c.echo);
    // The echo is 0x0F even in fields that finish as 0x4F, so this differs from the attribute
    // check after the entry.
    for (size_t i = 0; i < c.echo.size(); ++i) EXPECT_EQ(AttrOf(typing, c.x + i, c.y), 0x0F);
    if (c.clearedFirst) {
      EXPECT_EQ(field.substr(c.echo.size()), std::string(c.width - c.echo.size(), ' '));
      EXPECT_EQ(AttrOf(typing, c.x + c.width - 1, c.y), 0x0F);
    }

    EXPECT_EQ(settings.*c.field, c.value);
    // Compares the full width, padding included, so leftovers of a longer echo such as "250"
    // behind the final "1" would be noticed.
    EXPECT_EQ(S::Text(c.x, c.y, c.width), c.shown);
    for (int x = c.x; x < c.x + c.width; ++x) EXPECT_EQ(S::Attr(x, c.y), c.attr) << x;
    if (c.sentinel) {
      EXPECT_EQ(S::Char(c.x + c.width, c.y), 'Z');
    }
    EXPECT_FALSE(ConsoleModel().cursorVisible);
  }
}

TEST_F(PanelEntry, PhoneNumberIsTakenAsTyped) {
  struct Case {
    std::string typed, stored;
  } cases[] = {
      {"555-0100", "555-0100"},
      {"", ""},
      {"12%d 34", "12%d 34"},
      {"(0)12 x#", "(0)12 x#"},
      {"1234567890123456", "12345678901234"},  // 14 characters at most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Prepare("Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected");
    // The field is 15 cells for at most 14 characters; the sentinel lands on column 48.
    Mark(33, 9, 15, true, true);
    Queue(c.typed + "\r");
    CheckSelection(WList, settings, ItemCall);
    ASSERT_EQ(con.KeysLeft(), 0u);

    // Nothing is queued after the Enter, so the last stored screen is the one with the complete
    // text.
    const ScreenModel& typing = con.seen.back();
    EXPECT_TRUE(typing.cursorVisible);
    const std::string padded = c.stored + std::string(15 - c.stored.size(), ' ');
    EXPECT_EQ(TextOf(typing, 33, 9, 15), padded);

    // The "12%d 34" case would come out differently if the text were ever used as a format string.
    EXPECT_STREQ(settings._Telefono, c.stored.c_str());
    EXPECT_EQ(S::Text(33, 9, 15), padded);
    for (int x = 33; x < 48; ++x) EXPECT_EQ(S::Attr(x, 9), 0x0F) << x;
    EXPECT_EQ(S::Char(48, 9), 'Z');
    EXPECT_FALSE(ConsoleModel().cursorVisible);
  }
}

// Glyphs typed into the number that stand for control bytes would break the
// settings file (a line feed splits the line, Ctrl-Z ends the file, and
// what follows is lost); leading blanks would not come back either. The
// number keeps only what the file brings back as typed.
TEST_F(PanelEntry, PhoneNumberKeepsOnlyWhatTheSettingsFileCarries) {
  // Literals are split after a hex escape because \x swallows all hex digits that follow. In "
  // \x1A 5 5 " the blanks on both sides of the dropped control byte count as leading, while the
  // inner and trailing ones stay.
  struct Case {
    std::string typed, stored;
  } cases[] = {
      {"555\x1A"
       "0100",
       "5550100"},
      {"1\n2\t3", "123"},
      {"\x7F\x1B\x01"
       "9\x1F",
       "9"},
      {"  \x1A 5 5 ", "5 5 "},
      {"\xE9\xFF"
       "12",
       "\xE9\xFF"
       "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Prepare("Modem, 2 Players, Cooperative, Doom 2 Map, COM 1, Already Connected");
    // Two settings besides the number, given known values to show that the rest of the file
    // survives the round trip.
    settings.HexenClass = 2;
    settings._Wads[0] = 5;
    Queue(c.typed + "\r");
    CheckSelection(WList, settings, ItemCall);
    ASSERT_EQ(con.KeysLeft(), 0u);
    EXPECT_STREQ(settings._Telefono, c.stored.c_str());
    EXPECT_EQ(S::Text(33, 9, 15), c.stored + std::string(15 - c.stored.size(), ' '));

    WriteConfig(settings);
    // Wiped so that the values compared below can come from nowhere but ReadConfig.
    settings = Settings{};
    ReadConfig(settings);
    EXPECT_STREQ(settings._Telefono, c.stored.c_str());
    EXPECT_EQ(settings.HexenClass, 2);
    EXPECT_EQ(settings._Wads[0], 5);
  }
}

// TransText blanks non-digits in place and returns the first number left: "2x5" becomes "2 5" and
// gives 2. No number, or zero, gives the default. Huge values stop at 32767 instead of wrapping.
// Field limits are not applied here: 250 stays 250, though the turbo entry turns it into 1.
TEST(PanelTransText, Table) {
  struct Case {
    std::string text;
    int defecto;
    int16_t number;
    std::string changed;  // the text afterwards
  } cases[] = {
      {"12", 5, 12, "12"},
      {"1a2", 5, 1, "1 2"},
      {"a7", 5, 7, " 7"},
      {"", 5, 5, ""},
      {"0", 3, 3, "0"},
      {"x", 3, 3, " "},
      {"2x5", 1, 2, "2 5"},
      {"250", 1, 250, "250"},
      {"-5", 9, 5, " 5"},  // no sign: only digits survive
      {"  042 7", 1, 42, "  042 7"},
      {"x\nx", 4, 4, " \nx"},  // the walk stops at the line feed
      {"99999999999999999999999", 1, 32767, "99999999999999999999999"},
      {"65536", 1, 32767, "65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // TransText writes into its argument, so it gets a modifiable, terminated copy.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    EXPECT_EQ(TransText(buffer.data(), c.defecto), c.number);
    EXPECT_EQ(std::string(buffer.data()), c.changed);
  }
}

TEST(PanelTransNumero, KeepsOnlyTheDigits) {
  struct Case {
    const char* text;
    const char* digits;
  } cases[] = {{"1-2 3", "123"}, {"abc", ""}, {"", ""}, {"(0)555 0100-x", "05550100"}};
  for (const Case& c : cases) {
    char out[32];
    // Filled with non-zero bytes, so a missing terminator would show, above all where no digit is
    // copied.
    memset(out, 'Q', sizeof out);
    EXPECT_EQ(TransNumero(c.text, out), 0);
    EXPECT_STREQ(out, c.digits) << c.text;
  }
}

}  // namespace
