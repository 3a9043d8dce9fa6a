// SPDX-License-Identifier: GPL-2.0-or-later
// A user's session with the option panel in a real terminal: moving the
// focus, switching options, typing values, choosing the HEXEN class, and the
// choices coming back on the next start.
#include <string>

#include "harness.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::Palette;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

constexpr int Black = 0, Red = 4, LightGrey = 7, Yellow = 14, White = 15;

// The caption right of the marker carries the light grey focus bar.
void ExpectFocus(const Screen& s, int x, int y, const std::string& caption) {
  EXPECT_EQ(s.Text(x + 4, y, static_cast<int>(caption.size())), caption);
  EXPECT_EQ(s.At(x + 4, y).bg, Palette(LightGrey)) << caption;
  EXPECT_EQ(s.At(x, y).bg, Palette(Red)) << caption;  // never the marker
}

void ExpectMarker(const Screen& s, int x, int y, bool on) {
  EXPECT_EQ(s.Text(x, y, 3), on ? "(*)" : "( )") << x << "," << y;
  if (on) {
    EXPECT_EQ(s.At(x + 1, y).fg, Palette(Yellow)) << x << "," << y;
  }
}

void ExpectField(const Screen& s, int x, int y, const std::string& text, int fg, int bg) {
  EXPECT_EQ(s.Text(x, y, static_cast<int>(text.size())), text) << x << "," << y;
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    EXPECT_EQ(s.At(x + i, y).fg, Palette(fg)) << x + i << "," << y;
    EXPECT_EQ(s.At(x + i, y).bg, Palette(bg)) << x + i << "," << y;
  }
}

// KOB.CFG after the session: Modem instead of Serial Cable, HEXEN map 3 with
// the Mage, Turbo 150; everything else as on a first start.
const std::string SettingsAfterSession =
    "SERIAL = 0\r\n"
    "MODEM = 1\r\n"
    "IPX = 0\r\n"
    "TCP = 0\r\n"
    "2PLAYERS = 1\r\n"
    "3PLAYERS = 0\r\n"
    "4PLAYERS = 0\r\n"
    "COOPERATIVE = 1\r\n"
    "DEATHMATCH2 = 0\r\n"
    "DEATHMATCH = 0\r\n"
    "COM1 = 1\r\n"
    "COM2 = 0\r\n"
    "COM3 = 0\r\n"
    "COM4 = 0\r\n"
    "HEXEN = 1\r\n"
    "DOOM = 0\r\n"
    "DOOM2 = 0\r\n"
    "ALREADY = 1\r\n"
    "CALL = 0\r\n"
    "WAIT = 0\r\n"
    "SKILL = 0\r\n"
    "WADLIST = 0\r\n"
    "TIMER = 0\r\n"
    "RESPAWN = 0\r\n"
    "NOMONSTER = 0\r\n"
    "TURBO = 1\r\n"
    "TURBOVAL = 150\r\n"
    "TIMERVAL = 1\r\n"
    "SKILLVAL = 3\r\n"
    "EPISODE = 1\r\n"
    "LEVEL = 1\r\n"
    "D2_LEVEL = 1\r\n"
    "H_LEVEL = 3\r\n"
    "NUMBER = 555-0100\r\n"
    "HEXEN_CLASS = 2\r\n"
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 "
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 "
    "0 0 0 0 0 0 0 0 ";

void ExpectSessionChoices(const Screen& s) {
  ExpectMarker(s, 7, 6, false);   // Serial Cable
  ExpectMarker(s, 7, 7, true);    // Modem
  ExpectMarker(s, 51, 11, true);  // Turbo
  ExpectField(s, 62, 11, "150 ", White, Black);
  ExpectMarker(s, 27, 14, false);  // Doom 2 Map
  ExpectField(s, 42, 14, "   ", White, Red);
  ExpectMarker(s, 27, 15, true);  // Hexen Map
  ExpectField(s, 41, 15, "3  / Mage    ", White, Red);
}

TEST(PanelE2E, SessionIsKeptForTheNextStart) {
  std::string settings;
  {
    Kob kob;
    kob.Start();
    ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
    Screen s = kob.Capture();
    ExpectFocus(s, 7, 6, "Serial Cable  ");
    EXPECT_EQ(s.Text(6, 3, 69), std::string(27, ' ') + "    KOB V 1.1g" + std::string(28, ' '));
    ExpectField(s, 42, 14, "1  ", White, Red);  // DOOM 2, map 1

    kob.Keys({"Down"});
    ASSERT_TRUE(WaitForHelp(kob, "Enables you to play across a Modem"));
    s = kob.Capture();
    ExpectFocus(s, 7, 7, "Modem         ");
    EXPECT_EQ(s.At(11, 6).bg, Palette(Red));  // Serial Cable lost the bar

    kob.Keys({"Space"});
    ASSERT_TRUE(kob.WaitFor([](const Screen& sc) { return sc.Text(7, 7, 3) == "(*)"; }, "Modem on"));
    s = kob.Capture();
    ExpectMarker(s, 7, 6, false);
    ExpectMarker(s, 7, 7, true);
    ExpectFocus(s, 7, 7, "Modem         ");

    // Down three times to 2 Players, Left to Turbo; Space asks for the value.
    kob.Keys({"Down", "Down", "Down", "Left"});
    ASSERT_TRUE(WaitForHelp(kob, "Makes the players run faster [1-240]"));
    kob.Keys({"Space"});
    kob.Type("150");
    ASSERT_TRUE(kob.WaitFor([](const Screen& sc) { return sc.Text(62, 11, 3) == "150"; }, "echo"));
    ExpectField(kob.Capture(), 62, 11, "150", White, Black);
    kob.Keys({"Enter"});

    // Left to Doom/Heretic, Down twice to Hexen Map.
    kob.Keys({"Left", "Down", "Down"});
    ASSERT_TRUE(WaitForHelp(kob, "Play with HEXEN"));
    s = kob.Capture();
    ExpectMarker(s, 51, 11, true);
    ExpectField(s, 62, 11, "150 ", White, Black);

    kob.Keys({"Space"});
    kob.Type("3");
    ASSERT_TRUE(kob.WaitFor([](const Screen& sc) { return sc.Text(41, 15, 1) == "3"; }, "echo"));
    s = kob.Capture();
    ExpectField(s, 42, 14, "   ", White, Red);  // the DOOM 2 map is cleared
    ExpectMarker(s, 27, 14, false);
    ExpectMarker(s, 27, 15, true);
    kob.Keys({"Enter"});
    ASSERT_TRUE(kob.WaitForText("Select the class you want. ESC to finish"));
    s = kob.Capture();
    EXPECT_EQ(s.Text(4, 12, 44), "( ) Fighter       ( ) Cleric        ( ) Mage");

    kob.Keys({"Right", "Right", "Space"});
    ASSERT_TRUE(kob.WaitFor([](const Screen& sc) { return sc.Text(40, 12, 3) == "(*)"; }, "Mage"));
    kob.Keys({"Escape"});
    ASSERT_TRUE(kob.WaitFor([](const Screen& sc) { return sc.Text(44, 15, 6) == "/ Mage"; }, "the class label"));
    s = kob.Capture();
    EXPECT_FALSE(s.Contains("Select the class"));
    EXPECT_EQ(s.Text(27, 12, 17), "( ) Doom/Heretic ");
    ExpectSessionChoices(s);
    ExpectFocus(s, 27, 15, "Hexen Map");

    kob.Keys({"Escape"});
    ASSERT_TRUE(kob.WaitForExit());
    EXPECT_EQ(kob.ExitStatus(), 0);
    settings = kob.ReadFile("KOB.CFG");
    EXPECT_EQ(settings, SettingsAfterSession);
    EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  }

  Kob again;
  again.WriteFile("KOB.CFG", settings);
  again.Start();
  ASSERT_TRUE(WaitForHelp(again, SerialHelp));
  Screen s = again.Capture();
  ExpectSessionChoices(s);
  ExpectFocus(s, 7, 6, "Serial Cable  ");
  again.Keys({"Escape"});
  ASSERT_TRUE(again.WaitForExit());
  EXPECT_EQ(again.ReadFile("KOB.CFG"), SettingsAfterSession);
}

}  // namespace
