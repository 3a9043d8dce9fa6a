// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "conio/conio.h"
#include "support/scripted.h"
#include "window/window.h"

using namespace conio;

using S = ScriptedConsole;

namespace {

// Fills the screen with a pattern so a test can tell drawn cells from the rest.
void FillPattern() {
  for (int y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    textattr(0x17);
    for (int x = 1; x <= 80; ++x) cprintf("%c", 'a' + (x + y) % 26);
  }
}

}  // namespace

TEST(Window, MainPanelFrameAndShadow) {
  ScriptedConsole con;
  FillPattern();
  Window w(5, 2, 70, 21, 7, 15, 4, KOB_FRAME);
  ASSERT_EQ(w.DrawWindow(), 0);
  EXPECT_EQ(S::Char(5, 2), 201);
  EXPECT_EQ(S::Char(75, 2), 187);
  EXPECT_EQ(S::Char(75, 23), 188);
  EXPECT_EQ(S::Char(5, 23), 200);
  for (int x = 6; x <= 74; ++x) {
    EXPECT_EQ(S::Char(x, 2), 205);
    EXPECT_EQ(S::Char(x, 23), 205);
  }
  for (int y = 3; y <= 22; ++y) {
    EXPECT_EQ(S::Char(5, y), 186);
    EXPECT_EQ(S::Char(75, y), 186);
    EXPECT_EQ(S::Text(6, y, 69), std::string(69, ' '));
    EXPECT_EQ(S::Attr(40, y) & 0x70, 0x40);  // red background inside
  }
  EXPECT_EQ(S::Attr(5, 2), 0x4F);  // white frame on red

  // The shadow: row 24, columns 6-76, and column 76, rows 3-24, dark grey on
  // black with the characters kept; (5, 24) and (76, 2) untouched.
  for (int x = 6; x <= 76; ++x) EXPECT_EQ(S::Attr(x, 24), 8) << x;
  for (int y = 3; y <= 24; ++y) EXPECT_EQ(S::Attr(76, y), 8) << y;
  EXPECT_EQ(S::Char(30, 24), 'a' + (30 + 24) % 26);
  EXPECT_EQ(S::Attr(5, 24), 0x17);
  EXPECT_EQ(S::Attr(76, 2), 0x17);
  EXPECT_EQ(S::Attr(77, 10), 0x17);
  EXPECT_EQ(ConsoleModel().attr, 0x4F);  // left as the frame colour on the background

  // Drawing twice gives the same shadow, not a darker one.
  w.DrawWindow();
  EXPECT_EQ(S::Attr(76, 24), 8);

  // Closing restores the whole screen, also what changed elsewhere.
  gotoxy(1, 1);
  textattr(0x70);
  cprintf("elsewhere");
  ASSERT_EQ(w.CloseWindow(), 0);
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(S::Char(x, y), 'a' + (x + y) % 26) << x << "," << y;
      ASSERT_EQ(S::Attr(x, y), 0x17) << x << "," << y;
    }
}

TEST(Window, OptionBits) {
  ScriptedConsole con;
  FillPattern();
  textattr(0x0E);
  Window blank(10, 5, 6, 3, 0, 15, 2, KOB_FRAME);  // Attrib 0: only blanks
  blank.DrawWindow();
  EXPECT_EQ(S::Text(10, 5, 7), "       ");
  EXPECT_EQ(S::Attr(10, 5), 0x2E);  // background set, foreground as it was
  EXPECT_EQ(S::Attr(17, 9), 0x17);  // no shadow
  EXPECT_EQ(blank.CloseWindow(), 0);
  EXPECT_EQ(S::Text(10, 5, 7), "       ");  // not saved, so it stays

  Window shadowOnly(30, 5, 6, 3, WinShadow, 15, 2, KOB_FRAME);
  shadowOnly.DrawWindow();
  EXPECT_EQ(S::Char(30, 5), ' ');  // no frame
  EXPECT_EQ(S::Attr(37, 9), 8);    // corner cell of both strips
  EXPECT_EQ(S::Attr(37, 5), 0x17);
  EXPECT_EQ(S::Attr(30, 9), 0x17);  // (X, Y+H+1) untouched
  EXPECT_EQ(S::Attr(31, 9), 8);
}

TEST(Window, ShadowAtTheScreenEdgeIsCut) {
  ScriptedConsole con;
  Window w(70, 20, 10, 5, WinFrame | WinShadow, 15, 4, KOB_FRAME);
  EXPECT_EQ(w.DrawWindow(), 0);
  EXPECT_EQ(S::Char(80, 25), 188);
}

TEST(Window, WinPrintAndWinCenter) {
  ScriptedConsole con;
  Window w(5, 2, 70, 21, 0, 15, 4, KOB_FRAME);
  textattr(0xB9);  // blink and intensity bits must come back exactly
  w.WinPrint(4, 3, 14, 4, "50% off");
  EXPECT_EQ(S::Text(9, 5, 7), "50% off");
  EXPECT_EQ(S::Attr(9, 5), 0x4E);
  EXPECT_EQ(ConsoleModel().attr, 0xB9);

  gotoxy(5, 3);
  cprintf("|");
  gotoxy(75, 3);
  cprintf("|");
  textattr(0x8C);
  w.WinCenter(1, 1, 0, 15, "0123456789");
  EXPECT_EQ(S::Text(35, 3, 10), "0123456789");  // 5 + (70 - 10) / 2
  EXPECT_EQ(S::Attr(6, 3), 0x70);
  EXPECT_EQ(S::Attr(74, 3), 0x70);
  EXPECT_EQ(S::Char(5, 3), '|');  // frame columns untouched
  EXPECT_EQ(S::Char(75, 3), '|');
  EXPECT_EQ(S::Text(6, 3, 29), std::string(29, ' '));
  EXPECT_EQ(ConsoleModel().attr, 0x8C);

  // Any other mode leaves the row alone around the text.
  w.WinCenter(0, 1, 15, 4, "ab");
  EXPECT_EQ(S::Text(39, 3, 2), "ab");
  EXPECT_EQ(S::Attr(38, 3), 0x70);

  // A text of A - 1 or A characters starts on the frame column.
  w.WinCenter(1, 5, 0, 15, std::string(70, 'x').c_str());
  EXPECT_EQ(S::Char(5, 7), 'x');
  w.WinCenter(1, 6, 0, 15, std::string(69, 'y').c_str());
  EXPECT_EQ(S::Char(5, 8), 'y');

  Window picker(3, 9, 74, 6, 0, 15, 4, KOB_FRAME);
  picker.WinCenter(1, 1, 0, 15, std::string(39, 't').c_str());
  EXPECT_EQ(S::Char(20, 10), 't');
  EXPECT_EQ(S::Char(19, 10), ' ');
}

TEST(SelectWindow, Looks) {
  ScriptedConsole con;
  SelectWindow item(7, 6, 10, 0, 0, 15, 4, "", "Serial Cable  ", "help");
  item.DrawWindow();
  EXPECT_EQ(S::Text(7, 6, 18), "( ) Serial Cable  ");
  for (int x = 7; x <= 24; ++x) EXPECT_EQ(S::Attr(x, 6), 0x4F) << x;

  item.Select();
  EXPECT_EQ(S::Text(7, 6, 4), "(*) ");
  EXPECT_EQ(S::Attr(8, 6), 0x4E);  // yellow star
  EXPECT_EQ(S::Attr(7, 6), 0x4F);
  item.Select();
  EXPECT_EQ(item.State, 1);

  item.Focus(1);
  EXPECT_EQ(S::Attr(7, 6), 0x4F);  // marker keeps the red background
  EXPECT_EQ(S::Attr(10, 6), 0x4F);
  for (int x = 11; x <= 24; ++x) EXPECT_EQ(S::Attr(x, 6), 0x7F) << x;  // caption, blanks included
  EXPECT_EQ(ConsoleModel().attr, 0x77);                                // CFor without intensity, on light grey

  item.Focus(0);
  item.Toggle();
  item.Toggle();
  EXPECT_EQ(S::Text(7, 6, 4), "(*) ");
  item.State = 2;  // other values: no marker, Toggle leaves them
  item.Toggle();
  EXPECT_EQ(item.State, 2);

  SelectWindow longCaption(7, 8, 10, 0, 0, 15, 4, "", "a caption of 100% length", "");
  longCaption.DrawWindow();
  EXPECT_EQ(S::Text(7, 8, 28), "( ) a caption of 100% length");  // not cut at 11 cells
}
