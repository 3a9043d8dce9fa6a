// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "conio/conio.h"
#include "support/scripted.h"
#include "window/menu.h"

using namespace conio;

using S = ScriptedConsole;

namespace {

RowList Names(int n) {
  RowList names;
  for (int i = 0; i < n; ++i) names[i] = "name" + std::to_string(i);
  return names;
}

std::vector<int> Result(const int16_t* destino) {
  std::vector<int> result;
  for (int i = 0; destino[i] != -1; ++i) result.push_back(destino[i]);
  return result;
}

}  // namespace

TEST(MenuWindowSelec, ThreeNamesGeometryAndScreenRestored) {
  ScriptedConsole con;
  gotoxy(1, 1);
  cprintf("under");
  RowList names = Names(3);
  int16_t mask[4] = {-1, -1, -1, -1}, result[4];
  con.Keys({KeyRight, KeySpace, KeyEsc});  // Right moves like Down with three names
  ASSERT_EQ(MenuWindowSelec("Select the class you want. ESC to finish", names, mask, result, 1, 0), 0);
  EXPECT_EQ(Result(result), std::vector<int>({1}));
  EXPECT_EQ(S::Text(1, 1, 5), "under");
  EXPECT_EQ(S::Row(12), std::string(80, ' '));
}

TEST(MenuWindowSelec, ThreeNamesLayout) {
  ScriptedConsole con;
  RowList names = Names(3);
  int16_t mask[4] = {-1, -1, -1, -1}, result[4];
  con.Keys({KeySpace});  // then the script runs out: the picker is on the screen
  EXPECT_THROW(MenuWindowSelec("Select the class you want. ESC to finish", names, mask, result, 1, 0), ScriptExhausted);
  EXPECT_EQ(S::Char(3, 9), 201);
  EXPECT_EQ(S::Char(77, 15), 188);
  EXPECT_EQ(S::Text(20, 10, 40), "Select the class you want. ESC to finish");
  EXPECT_EQ(S::Attr(4, 10), 0x70);
  EXPECT_EQ(S::Text(4, 12, 9), "(*) name0");
  EXPECT_EQ(S::Text(22, 12, 9), "( ) name1");
  EXPECT_EQ(S::Text(40, 12, 9), "( ) name2");
  EXPECT_EQ(S::Attr(8, 12), 0x7F);  // focus bar on the first caption
  EXPECT_NE(S::Row(14).find("Toggle option with SPACE"), std::string::npos);
  EXPECT_EQ(S::Attr(78, 16), 8);  // shadow
}

TEST(MenuWindowSelec, SixtyThreeNamesInFourColumns) {
  ScriptedConsole con;
  RowList names = Names(63);
  int16_t marks[64] = {-1}, result[64];
  con.Keys({KeyDown});
  EXPECT_THROW(MenuWindowSelec("t", names, marks, result, -1, 1), ScriptExhausted);
  EXPECT_EQ(S::Char(3, 2), 201);
  EXPECT_EQ(S::Char(3, 23), 200);
  EXPECT_EQ(S::Text(8, 5, 5), "name0");
  EXPECT_EQ(S::Text(8, 20, 6), "name15");
  EXPECT_EQ(S::Text(26, 5, 6), "name16");
  EXPECT_EQ(S::Text(62, 5, 6), "name48");
  EXPECT_EQ(S::Text(62, 19, 6), "name62");
  EXPECT_EQ(S::Text(58, 20, 4), "    ");
}

TEST(MenuWindowSelec, MovementWrapsBetweenColumns) {
  // 9 names: 3 per column. Down from the last of a column goes to the top of
  // the next; Left and Right keep the row; moves past the ends are refused.
  ScriptedConsole con;
  RowList names = Names(9);
  int16_t marks[64] = {-1}, result[64];
  con.Keys({KeyUp, KeyLeft,                          // refused at entry 0
            KeyDown, KeyDown, KeyDown, KeySpace,     // 1, 2, then the top of column 2: 3
            KeyRight, KeyRight, KeyRight, KeySpace,  // 6; 9 would be past the end
            KeyUp, KeyUp, KeyLeft, KeySpace,         // 5, 4, then 1
            KeyEsc});
  ASSERT_EQ(MenuWindowSelec("t", names, marks, result, -1, 1), 0);
  EXPECT_EQ(Result(result), std::vector<int>({1, 3, 6}));
}

TEST(MenuWindowSelec, OneChoiceWithExcludedEntry) {
  ScriptedConsole con;
  RowList names = Names(3);
  int16_t marks[64] = {0, -1};
  con.Keys({KeyEsc,             // nothing on yet: refused, silently
            KeySpace,           // entry 0 is marked: beep
            KeyDown, KeySpace,  // entry 1 on
            KeyDown, KeySpace,  // a second one: beep
            KeyUp, KeySpace,    // entry 1 off again
            KeyDown, KeySpace,  // entry 2 on
            KeyEsc});
  ASSERT_EQ(MenuWindowSelec("t", names, marks, marks, 1, 0), 0);
  EXPECT_EQ(Result(marks), std::vector<int>({2}));
  EXPECT_EQ(con.bells, 2);
  EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST(MenuWindowSelec, MarkedEntryIsYellowAndNeverInTheResult) {
  ScriptedConsole con;
  RowList names = Names(3);
  int16_t marks[64] = {1, -1};
  con.Keys({KeyRight, KeySpace});
  EXPECT_THROW(MenuWindowSelec("t", names, marks, marks, 1, 0), ScriptExhausted);
  EXPECT_EQ(S::Text(22, 12, 9), "( ) name1");
  EXPECT_EQ(S::Attr(22, 12), 0x4E);
  EXPECT_EQ(con.bells, 1);
}

TEST(MenuWindowSelec, KeptMarksStartOnAndEscReturnsThemAscending) {
  ScriptedConsole con;
  RowList names = Names(5);
  int16_t marks[64] = {4, 9, 1, 2, -1};  // 9 names no entry
  con.Keys({KeyEsc});
  ASSERT_EQ(MenuWindowSelec("t", names, marks, marks, -1, 1), 0);
  EXPECT_EQ(Result(marks), std::vector<int>({1, 2, 4}));

  // Switching pre-set entries off takes the count below zero: no effect.
  con.Keys({KeyDown, KeySpace, KeyDown, KeySpace, KeyEsc});
  ASSERT_EQ(MenuWindowSelec("t", names, marks, marks, -1, 1), 0);
  EXPECT_EQ(Result(marks), std::vector<int>({4}));
}

TEST(MenuWindowSelec, MarksWithoutEndAreCut) {
  ScriptedConsole con;
  RowList names = Names(3);
  int16_t marks[64];
  for (int16_t& m : marks) m = 2;
  con.Keys({KeyEsc});
  ASSERT_EQ(MenuWindowSelec("t", names, marks, marks, -1, 1), 0);
  EXPECT_EQ(Result(marks), std::vector<int>({2}));
}

TEST(MenuWindowSelec, EmptyListDrawsNothing) {
  ScriptedConsole con;
  RowList names;
  int16_t marks[64] = {3, 5, -1}, result[4] = {7, 7, 7, 7};
  EXPECT_EQ(MenuWindowSelec("t", names, marks, result, 1, 0), -1);
  EXPECT_EQ(result[0], 7);
  EXPECT_EQ(marks[1], -1);  // the limit is still stored
  EXPECT_EQ(S::Row(12), std::string(80, ' '));
}

TEST(MenuWindowSelec, LongNamesAreCutToTheirColumn) {
  ScriptedConsole con;
  RowList names;
  names[0] = "averyveryverylongname";
  names[1] = "b";
  int16_t marks[64] = {-1}, result[64];
  con.Keys({KeyDown});
  EXPECT_THROW(MenuWindowSelec("t", names, marks, result, -1, 1), ScriptExhausted);
  EXPECT_EQ(S::Text(4, 12, 18), "( ) averyveryveryl");  // 14 characters of the name
  EXPECT_EQ(S::Text(22, 12, 5), "( ) b");
}
