// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "conio/conio.h"
#include "conio/console.h"
#include "support/scripted.h"

using namespace conio;

using S = ScriptedConsole;

// An attribute byte holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
// in bit 7. textcolor replaces the first and the last of these, textbackground only the middle:
// 0x47 with colour 0x8E keeps 0x40 and takes 0x0E and 0x80, which makes 0xCE.
TEST(Console, AttributeBits) {
  ScriptedConsole con;
  struct Case {
    int start;
    void (*op)(int);
    int arg;
    int expected;
  } cases[] = {
      {0x47, textcolor, 15, 0x4F},       // foreground only, background kept
      {0x47, textcolor, 0x8E, 0xCE},     // blink bit taken from k
      {0xC7, textcolor, 2, 0x42},        // blink cleared when k has none
      {0x4F, textbackground, 15, 0x7F},  // 15 & 7: light grey
      {0x8F, textbackground, 4, 0xCF},   // blink and foreground kept
      {0x12, textattr, 0x9C, 0x9C},
  };
  for (const Case& c : cases) {
    textattr(c.start);
    c.op(c.arg);
    text_info info;
    gettextinfo(&info);
    EXPECT_EQ(info.attribute, c.expected) << std::hex << c.start << " " << c.arg;
  }
  textattr(0x47);
  // highvideo sets the bright bit 3 of the foreground, 0x47 to 0x4F, and lowvideo clears it again.
  highvideo();
  EXPECT_EQ(ConsoleModel().attr, 0x4F);
  lowvideo();
  EXPECT_EQ(ConsoleModel().attr, 0x47);
}

TEST(Console, GotoxyIgnoresPositionsOffTheScreen) {
  ScriptedConsole con;
  gotoxy(10, 5);
  // Columns run from 1 to 80 and rows from 1 to 25. A position outside leaves the cursor where it
  // was; it is not moved to the nearest edge.
  for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-3, -3}}) {
    gotoxy(x, y);
    EXPECT_EQ(wherex(), 10);
    EXPECT_EQ(wherey(), 5);
  }
  gotoxy(80, 25);
  EXPECT_EQ(wherex(), 80);
  EXPECT_EQ(wherey(), 25);
}

TEST(Console, CprintfDirectivesAndLiteralPercent) {
  ScriptedConsole con;
  textattr(0x1E);
  gotoxy(3, 2);
  // The "%s" inside the argument is data and must come out as typed. The output is 8 + 1 + 1 + 1 +
  // 3 + 1 + 1 = 16 characters long, which is how far the cursor moves below.
  cprintf("%s|%c|%i|%i", "50%s off", 'Z', -12, 7);
  EXPECT_EQ(S::Text(3, 2, 18), "50%s off|Z|-12|7  ");
  EXPECT_EQ(S::Attr(3, 2), 0x1E);
  EXPECT_EQ(wherex(), 3 + 16);
}

TEST(Console, ClrscrUsesTheCurrentAttribute) {
  ScriptedConsole con;
  cprintf("junk");
  textattr(0x07);
  gotoxy(40, 12);
  // Clearing also sends the cursor to 1,1 and gives the current attribute to cells that were never
  // written, down to the last corner.
  clrscr();
  EXPECT_EQ(S::Row(1), std::string(80, ' '));
  EXPECT_EQ(S::Attr(80, 25), 0x07);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
}

TEST(Console, GettextPuttextCopyAnyRectangle) {
  ScriptedConsole con;
  textattr(0x4F);
  gotoxy(5, 3);
  cprintf("abc");
  gotoxy(5, 4);
  cprintf("def");
  // A cell takes two bytes, the character and then its attribute, row after row: the 2 by 2 block
  // below fills 8 of the 12.
  unsigned char buffer[12];
  ASSERT_EQ(gettext(5, 3, 6, 4, buffer), 1);
  const unsigned char expected[] = {'a', 0x4F, 'b', 0x4F, 'd', 0x4F, 'e', 0x4F};
  EXPECT_EQ(0, memcmp(buffer, expected, 8));
  ASSERT_EQ(puttext(70, 20, 71, 21, buffer), 1);
  EXPECT_EQ(S::Text(70, 20, 2), "ab");
  EXPECT_EQ(S::Text(70, 21, 2), "de");
  EXPECT_EQ(S::Attr(71, 21), 0x4F);
  EXPECT_EQ(gettext(79, 1, 81, 1, buffer), 0);  // off the screen: refused
}

TEST(Console, CursorShape) {
  ScriptedConsole con;
  _setcursortype(0);
  EXPECT_FALSE(ConsoleModel().cursorVisible);
  _setcursortype(2);
  EXPECT_TRUE(ConsoleModel().cursorVisible);
}

TEST(Console, ExtendedKeysArriveAsZeroThenScanCode) {
  ScriptedConsole con;
  // One scripted key can take two reads: KeyUp comes as 0 and then 0x48, and kbhit stays true
  // between the halves. ReadKey joins both into one code. With the script used up getch throws, so
  // a test that reads too much fails instead of hanging.
  con.Keys({'a', KeyUp, KeyF3});
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 0);
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(ReadKey(), KeyF3);
  EXPECT_THROW(getch(), ScriptExhausted);
}

// cgets with limit L in buffer[0]: echo, erasing, count and terminator.
TEST(Console, CgetsEditing) {
  struct Case {
    const char* name;
    std::initializer_list<int> keys;
    // The limit counts the terminating zero: 4 leaves room for three characters and 1 for none.
    // Keys typed beyond it are dropped without echo, but Enter still ends the input.
    int limit;
    std::string text;
    std::string echo;  // screen from column 10
  } cases[] = {
      {"plain", {'1', '2', KeyEnter}, 4, "12", "12   "},
      {"limit", {'1', '2', '3', '4', '5', KeyEnter}, 4, "123", "123  "},
      {"backspace", {'1', '2', KeyBackspace, '7', KeyEnter}, 4, "17", "17   "},
      {"left erases", {'1', '2', KeyLeft, KeyEnter}, 4, "1", "1    "},
      {"erase on empty", {KeyBackspace, KeyLeft, '5', KeyEnter}, 4, "5", "5    "},
      {"other extended ignored", {'1', KeyUp, KeyRight, KeyF1, '2', KeyEnter}, 4, "12", "12   "},
      {"empty", {KeyEnter}, 4, "", "     "},
      {"limit 1 takes nothing", {'9', KeyEnter}, 1, "", "     "},
      {"typed after erase at limit", {'1', '2', '3', KeyBackspace, '4', '5', KeyEnter}, 4, "124", "124  "},
  };
  for (const Case& c : cases) {
    ScriptedConsole con;
    con.Keys(c.keys);
    char buffer[90];
    // Filling the buffer with 'X' makes a missing terminator show up as extra text. cgets takes
    // the limit from byte 0, puts the length into byte 1 and the text from byte 2 on.
    memset(buffer, 'X', sizeof buffer);
    buffer[0] = static_cast<char>(c.limit);
    gotoxy(10, 5);
    char* text = cgets(buffer);
    EXPECT_EQ(text, buffer + 2) << c.name;
    EXPECT_EQ(std::string(text), c.text) << c.name;
    EXPECT_EQ(buffer[1], static_cast<char>(c.text.size())) << c.name;
    EXPECT_EQ(S::Text(10, 5, 5), c.echo) << c.name;
    EXPECT_EQ(wherex(), 10 + static_cast<int>(c.text.size())) << c.name;  // Enter is not echoed
    EXPECT_EQ(con.KeysLeft(), 0u) << c.name;
  }
}

TEST(Console, TeletypeOutputKeepsAttributesAndScrolls) {
  ScriptedConsole con;
  textattr(0x4F);
  gotoxy(1, 24);
  cprintf("red");  // a cell with its own attribute
  textattr(0x1E);
  gotoxy(1, 24);
  // Teletype output changes characters and not colours, so the 0x1E set above must not appear.
  // "ab" covers two letters of "red", leaving "abd"; the line end then moves to column 1 of row 25
  // without scrolling.
  tty_printf("ab\ncd");
  EXPECT_EQ(S::Text(1, 24, 3), "abd");
  EXPECT_EQ(S::Attr(1, 24), 0x4F);  // the cell kept its attribute
  EXPECT_EQ(S::Text(1, 25, 2), "cd");
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 25);
  tty_printf("\nef");  // the bottom row scrolls the screen up
  EXPECT_EQ(S::Text(1, 23, 3), "abd");
  EXPECT_EQ(S::Attr(1, 23), 0x4F);
  EXPECT_EQ(S::Text(1, 24, 2), "cd");
  EXPECT_EQ(S::Text(1, 25, 3), "ef ");
  // The row that scrolls in gets 0x07, not the current 0x1E.
  EXPECT_EQ(S::Attr(1, 25), 0x07);
}

// A tab in teletype output goes on to the next multiple of 8 columns with
// blanks in the cells' own attributes, at least one column, wrapping at the
// end of the row; console output shows the tab's glyph.
TEST(Console, TeletypeTabsGoToTheNextMultipleOfEight) {
  ScriptedConsole con;
  // Stops are counted from column 0, so the cursor lands on 9, 17 and so on up to 73: from 72 it
  // moves one column, from 9 a full eight. From 73 the next stop is the row's end, which wraps to
  // column 1 of the next row; on row 25 that scrolls, and the row number stays 25.
  struct Case {
    int column;
    int row;
    int toColumn;
    int toRow;
  } cases[] = {{1, 3, 9, 3},   {2, 3, 9, 3},  {8, 3, 9, 3},  {9, 3, 17, 3},
               {72, 3, 73, 3}, {73, 3, 1, 4}, {80, 3, 1, 4}, {75, 25, 1, 25}};
  for (const Case& c : cases) {
    ConsoleReset();
    gotoxy(c.column, c.row);
    tty_printf("\t");
    EXPECT_EQ(wherex(), c.toColumn) << c.column << "," << c.row;
    EXPECT_EQ(wherey(), c.toRow) << c.column << "," << c.row;
  }
  EXPECT_EQ(S::Text(1, 24, 3), "   ");  // the last case scrolled up by one

  ConsoleReset();
  textattr(0x4F);
  cprintf("%s", "xxxxxxxxxxxxxxxxxxxx");
  gotoxy(1, 1);
  // " KOB.TMP" fills columns 1 to 8, so the tab starts at 9 and blanks eight of the x's; the colon
  // lands on 17 and the x in 18 survives.
  tty_printf(" KOB.TMP\t:\n");
  EXPECT_EQ(S::Text(1, 1, 18), " KOB.TMP        :x");
  EXPECT_EQ(S::Attr(12, 1), 0x4F);
  gotoxy(1, 2);
  cprintf("a\tb");
  EXPECT_EQ(S::Text(1, 2, 3), "a\tb");
}

// Which 24 of the 25 rows a terminal of 24 rows shows.
TEST(Console, FirstShownRowOnTwentyFourRows) {
  ScriptedConsole con;
  // The attribute set here stays current after the call. Passing the text through "%s" keeps a
  // percent sign in it literal.
  auto put = [](int y, const char* text, int attribute) {
    textattr(attribute);
    gotoxy(1, y);
    cprintf("%s", text);
  };
  // With 24 rows the answer is 1 or 2, that is, row 25 or row 1 is given up. A blank row 1 goes
  // first, then a blank row 25; when both hold text, row 1 stays only if the cursor is on it.
  struct Case {
    const char* name;
    const char* top;     // row 1, null: left blank
    const char* bottom;  // row 25
    int cursorRow;
    int first;
  } cases[] = {
      {"panel: row 1 blank", nullptr, nullptr, 25, 2},
      {"panel with the cursor on row 1", nullptr, nullptr, 1, 2},
      {"text on row 1 only", "-> -verbose <-", nullptr, 1, 1},
      {"text on row 1, cursor below", "KOB Error: x", nullptr, 25, 1},
      {"text on row 25 only", nullptr, "KOB.CFG not found.", 25, 2},
      {"full screen, cursor at the bottom", "frame", "-warp 1", 25, 2},
      {"full screen, cursor on row 1", "frame", "-warp 1", 1, 1},
      {"full screen, cursor in the middle", "frame", "-warp 1", 12, 2},
  };
  for (const Case& c : cases) {
    ConsoleReset();
    put(12, "middle", 0x07);
    if (c.top) put(1, c.top, 0x07);
    if (c.bottom) put(25, c.bottom, 0x07);
    gotoxy(1, c.cursorRow);
    EXPECT_EQ(FirstShownRow(ConsoleModel(), 24), c.first) << c.name;
    // From 25 rows on everything fits, and the first row is 1 whatever the screen holds.
    EXPECT_EQ(FirstShownRow(ConsoleModel(), 25), 1) << c.name;
    EXPECT_EQ(FirstShownRow(ConsoleModel(), 40), 1) << c.name;
  }

  // Blanks on a coloured background are something to see; on black, and
  // blinking or bright, they are not.
  ConsoleReset();
  put(1, "   ", 0x40);
  EXPECT_EQ(FirstShownRow(ConsoleModel(), 24), 1);
  ConsoleReset();
  put(1, "   ", 0x8F);
  EXPECT_TRUE(RowIsBlank(ConsoleModel(), 1));
  EXPECT_EQ(FirstShownRow(ConsoleModel(), 24), 2);
}

TEST(Console, SoundAndDelayReachTheDevice) {
  ScriptedConsole con;
  sound(50);
  delay(100);
  nosound();
  // One bell for sound; nosound must not add another.
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(con.slept, 100);
}

TEST(Console, NotesArePrintedAfterTheDeviceCloses) {
  ScriptedConsole con;
  // The capture starts before the note is given, so a copy printed too early would be caught in
  // the comparison as well.
  testing::internal::CaptureStderr();
  ConsoleNoteAfterExit("warning one");
  ConsoleClose();
  EXPECT_TRUE(con.closed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning one\n");
}
