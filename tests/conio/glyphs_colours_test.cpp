// SPDX-License-Identifier: GPL-2.0-or-later
#include "conio/glyphs.h"

#include <gtest/gtest.h>

#include "conio/colours.h"

using namespace conio;

TEST(Glyphs, TypedCharactersComeBackAsTheirCodePageByte) {
  for (int byte = 0x80; byte < 0x100; ++byte) EXPECT_EQ(Cp437Of(static_cast<wint_t>(Cp437[byte])), byte) << byte;
  for (int byte = 0x01; byte < 0x20; ++byte) EXPECT_EQ(Cp437Of(static_cast<wint_t>(Cp437[byte])), byte) << byte;
  EXPECT_EQ(Cp437Of(0x2302), 0x7F);  // the house
  EXPECT_EQ(Cp437Of(0x20AC), -1);    // the euro sign: not in code page 437
}

TEST(Glyphs, StandInsKeepTheFrameReadable) {
  struct Case {
    int byte;
    wchar_t standIn;
    char acs;  // the line-drawing letter, 0 for none
  } cases[] = {
      {0xC9, L'+', 'l'}, {0xBB, L'+', 'k'}, {0xBC, L'+', 'j'}, {0xC8, L'+', 'm'},  // double corners
      {0xCD, L'-', 'q'}, {0xBA, L'|', 'x'}, {0xB3, L'|', 'x'}, {0xC4, L'-', 'q'},
      {0xB0, L'#', 'a'}, {0xDB, L'#', '0'}, {0xFF, L' ', 0},   {0xE0, L'?', 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiStandIn(c.byte), c.standIn) << c.byte;
    EXPECT_EQ(AcsLetter(c.byte), c.acs) << c.byte;
  }
}

TEST(Colours, DosColoursAsTheTerminalGetsThem) {
  struct Case {
    int dos;
    int eight, sixteen, full;
  } cases[] = {
      {0, 0, 0, 16},     // black
      {1, 4, 4, 19},     // blue: ANSI's 4
      {4, 1, 1, 124},    // red: ANSI's 1
      {6, 3, 3, 130},    // brown, not dark yellow
      {7, 7, 7, 248},    // light grey
      {9, 4, 12, 63},    // light blue
      {14, 3, 11, 227},  // yellow
      {15, 7, 15, 231},  // white
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalColour(c.dos, ColourMode::Eight), c.eight) << c.dos;
    EXPECT_EQ(TerminalColour(c.dos, ColourMode::Sixteen), c.sixteen) << c.dos;
    EXPECT_EQ(TerminalColour(c.dos, ColourMode::Full), c.full) << c.dos;
  }
}
