// SPDX-License-Identifier: GPL-2.0-or-later
#include "conio/keys.h"

#include <gtest/gtest.h>

#include "conio/console.h"

namespace {

constexpr int Ext(int scan) { return ExtendedKey + scan; }

}  // namespace

// What comes after an Esc, as DOS keys. None of them is Esc.
TEST(Keys, EscapeSequences) {
  struct Case {
    const char* rest;
    int key;
  } cases[] = {
      // The keypad in application mode (tmux, screen): its characters.
      {"OM", 13},
      {"Op", '0'},
      {"Ou", '5'},
      {"Oy", '9'},
      {"Oj", '*'},
      {"Ok", '+'},
      {"Om", '-'},
      {"On", '.'},
      {"Oo", '/'},
      {"Ol", ','},
      {"OX", '='},
      // Cursor keys in both modes, Home, End, F1-F4.
      {"OA", Ext(0x48)},
      {"[A", Ext(0x48)},
      {"[B", Ext(0x50)},
      {"[C", Ext(0x4D)},
      {"OD", Ext(0x4B)},
      {"[H", Ext(0x47)},
      {"OF", Ext(0x4F)},
      {"[1~", Ext(0x47)},
      {"[4~", Ext(0x4F)},
      {"OP", Ext(0x3B)},
      {"OS", Ext(0x3E)},
      {"[[A", Ext(0x3B)},
      {"[[E", Ext(0x3F)},
      // Editing keys and F5-F10.
      {"[2~", Ext(0x52)},
      {"[3~", Ext(0x53)},
      {"[5~", Ext(0x49)},
      {"[6~", Ext(0x51)},
      {"[15~", Ext(0x3F)},
      {"[17~", Ext(0x40)},
      {"[21~", Ext(0x44)},
      {"[Z", Ext(0x0F)},
      // Alt and a key: DOS's scan code of that key, in either case.
      {"x", Ext(0x2D)},
      {"X", Ext(0x2D)},
      {"q", Ext(0x10)},
      {"m", Ext(0x32)},
      {"a", Ext(0x1E)},
      {"1", Ext(0x78)},
      {"0", Ext(0x81)},
      {"=", Ext(0x83)},
      {"\r", Ext(0x1C)},
      // Nothing DOS has: modified keys, F11 and above, unknown finals, Alt
      // and a key without a scan code.
      {"[1;5A", -1},
      {"[1;2P", -1},
      {"O5P", -1},
      {"[23~", -1},
      {"[99~", -1},
      {"[200~", -1},
      {"[?1u", -1},
      {"Oz", -1},
      {"[[Z", -1},
      {"!", -1},
      {"~", -1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(EscapeSequenceComplete(c.rest)) << c.rest;
    EXPECT_EQ(KeyOfEscapeSequence(c.rest), c.key) << c.rest;
    EXPECT_NE(KeyOfEscapeSequence(c.rest), 27) << c.rest;
  }
}

TEST(Keys, WhereASequenceEnds) {
  // An introducer with nothing after it in time is Alt and that key.
  EXPECT_EQ(KeyOfEscapeSequence("["), Ext(0x1A));
  EXPECT_EQ(KeyOfEscapeSequence("O"), Ext(0x18));
  for (const char* partial : {"", "[", "[1", "[1;", "[1;5", "O", "O5", "[[", "[2"})
    EXPECT_FALSE(EscapeSequenceComplete(partial)) << partial;
  EXPECT_TRUE(EscapeSequenceComplete(std::string(32, '1').insert(0, "[")));  // overlong: given up
  EXPECT_EQ(KeyOfEscapeSequence(std::string(32, '1').insert(0, "[")), -1);
}
