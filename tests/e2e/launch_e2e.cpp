// SPDX-License-Identifier: GPL-2.0-or-later
// Launches of the real program in a real terminal: the files F1 and F2 leave
// behind, the two picks of a TCP/IP game, and the WAD selection of F3 used by
// a launch and kept for the next start.
#include <string>

#include "harness.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::Palette;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

// Colour numbers given to Palette, so that a captured cell's foreground can be compared with the
// colour the program meant.
constexpr int Yellow = 14, White = 15;

// From the first focus on Serial Cable: down to TCP/IP Network and on.
::testing::AssertionResult SwitchOnTcpIp(Kob& kob) {
  // Each wait on a help text shows where the focus is before the next keys go out; keys sent too
  // early could switch on another entry. A failed wait is returned at once, so the caller's
  // ASSERT_TRUE shows the step that failed.
  if (auto r = WaitForHelp(kob, SerialHelp); !r) return r;
  kob.Keys({"Down", "Down", "Down"});
  if (auto r = WaitForHelp(kob, "Enables you to play across INTERNET (or other TCP/IP Networks)"); !r) return r;
  kob.Keys({"Space"});
  return WaitForMarker(kob, 7, 9);
}

// A host line holds name, own address, name server, gateway, netmask and domain, in that order, as
// the WATTCP.CFG expected for beta shows. A WAD line holds the name the pick shows and the path
// that goes to the game.
const std::string Club =
    "Computers and levels of our club\r\n"
    "_START\r\n"
    "alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan\r\n"
    "beta 192.0.2.11 192.0.2.53 192.0.2.1 255.255.255.0 lan\r\n"
    "gamma 192.0.2.12 192.0.2.53 192.0.2.1 255.255.255.0 lan\r\n"
    "_END\r\n"
    "_WADSTART\r\n"
    "Castle CASTLE.WAD\r\n"
    "Station C:\\WADS\\STATION.WAD\r\n"
    "_END\r\n";

}  // namespace

// Without a KOB.CFG the defaults apply: DOOM2 on level 1. The batch file only names the game and
// KOB.TMP, which holds the options.
TEST(LaunchE2E, F1FromAFirstStart) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "DOOM2 @KOB.TMP\r\n");
  EXPECT_EQ(kob.ReadFile("KOB.TMP"), "-warp 1\r\n");
  EXPECT_TRUE(kob.Exists("KOB.CFG"));
  EXPECT_FALSE(kob.Exists("WATTCP.CFG"));
}

TEST(LaunchE2E, F2ForIpxWithFourPlayersInVerboseMode) {
  Kob kob;
  kob.Start({"-verbose"});
  ASSERT_TRUE(kob.WaitForText("-> -verbose <-"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));

  kob.Keys({"Down", "Down"});
  ASSERT_TRUE(WaitForHelp(kob, "Enables you to play across an IPX Network"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForMarker(kob, 7, 8));
  // Four steps down from IPX reach the 4 Player entry, which ends up as -nodes 4.
  kob.Keys({"Down", "Down", "Down", "Down"});
  ASSERT_TRUE(WaitForHelp(kob, "4 Player game (Mayhem)"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForMarker(kob, 7, 14));

  // HEXEN map 3 and the Cleric.
  kob.Keys({"Right"});
  ASSERT_TRUE(WaitForHelp(kob, "Play with HEXEN"));
  kob.Keys({"Space"});
  kob.Type("3");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText("Select the class you want. ESC to finish"));
  // Down moves from the first class to the second, Cleric. Classes count from 0, so KOB.TMP gets
  // -class 1.
  kob.Keys({"Down", "Space"});
  ASSERT_TRUE(WaitForMarker(kob, 22, 12));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.Text(44, 15, 8) == "/ Cleric"; }, "class"));

  // Verbose: both texts are shown before anything is written.
  kob.Keys({"F2"});
  ASSERT_TRUE(kob.WaitForText(" KOB.TMP"));
  Screen s = kob.Capture();
  EXPECT_TRUE(s.Contains(" KOBLAN.BAT :"));
  EXPECT_TRUE(s.Contains("IPXSETUP @KOB.TMP"));
  EXPECT_TRUE(s.Contains("-nodes 4"));
  // While the texts are on show the files must still read as empty; the Space below lets the
  // launch go on to write them.
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_EQ(kob.ReadFile("KOB.TMP"), "");
  kob.Keys({"Space"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
  EXPECT_EQ(kob.ReadFile("KOB.TMP"), "-warp 3\r\n-nodes 4\r\n-class 1\r\n-verbose\r\n");
}

TEST(LaunchE2E, TcpIpGameWithThreeComputers) {
  Kob kob;
  kob.WriteFile("KOB.LST", Club);
  kob.Start();
  ASSERT_TRUE(SwitchOnTcpIp(kob));
  kob.Keys({"Down", "Down"});
  ASSERT_TRUE(WaitForHelp(kob, "3 Player game (quite cool)"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForMarker(kob, 7, 13));

  // The user's own computer: beta.
  kob.Keys({"F2"});
  ASSERT_TRUE(kob.WaitForText("Select your computer. ESC to finish"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Text(4, 12, 46), "( ) alpha         ( ) beta          ( ) gamma ");
  EXPECT_FALSE(s.Contains("192.0.2."));
  // Entries stand 18 columns apart, at 4, 22 and 40 on row 12, so one Down from alpha puts beta's
  // marker at column 22.
  kob.Keys({"Down", "Space"});
  ASSERT_TRUE(WaitForMarker(kob, 22, 12));
  // Escape closes the pick and keeps what is marked; it does not cancel the launch.
  kob.Keys({"Escape"});

  // The two others; beta is shown in yellow and cannot be taken.
  ASSERT_TRUE(kob.WaitForText("Select 2 other computers. ESC to finish"));
  s = kob.Capture();
  // A name starts four columns after its marker: 22 + 4 = 26 is the first letter of beta, 40 + 4 =
  // 44 that of gamma.
  EXPECT_EQ(s.At(26, 12).fg, Palette(Yellow));
  EXPECT_EQ(s.At(44, 12).fg, Palette(White));
  // The network settings of the user's own computer are written between the two picks, while the
  // batch file is still empty, so at this point there is no game command to run yet.
  EXPECT_EQ(kob.ReadFile("WATTCP.CFG"),
            "; WATTCP.CFG file . Written by KOB 1.1g\r\n;Nombre = beta\r\nmy_ip = 192.0.2.11\r\n"
            "netmask = 255.255.255.0\r\nnameserver = 192.0.2.53\r\ngateway = 192.0.2.1\r\n"
            "domainslist = \"lan\"\r\n");
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  // Space marks alpha, where the focus starts; two steps right pass beta and reach gamma at column
  // 40.
  kob.Keys({"Space", "Right", "Right", "Space"});
  ASSERT_TRUE(WaitForMarker(kob, 40, 12));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  // The addresses are those of alpha and gamma without beta's own .11. The options stand on the
  // command line itself, so this launch needs no KOB.TMP. The double and the trailing space are
  // part of the exact text.
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1  -nodes 192.0.2.10 192.0.2.12 \r\n");
  EXPECT_FALSE(kob.Exists("KOB.TMP"));
}

TEST(LaunchE2E, TcpIpWithTooFewComputersGoesBackToThePanel) {
  Kob kob;
  // The whole section on one line: blanks separate the fields as well as line ends do.
  kob.WriteFile("KOB.LST", "_START alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan _END\r\n");
  kob.Start();
  ASSERT_TRUE(SwitchOnTcpIp(kob));
  kob.Keys({"F2"});
  ASSERT_TRUE(kob.WaitForText("KOB.LST lists 1 computer; this game needs 2"));
  EXPECT_TRUE(kob.Capture().Contains("Press any key"));
  kob.Keys({"Space"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Press any key"); }, "notice gone"));
  // The focus is back on TCP/IP Network, where F2 was pressed, and Escape then leaves the program
  // without a launch.
  EXPECT_TRUE(WaitForHelp(kob, "Enables you to play across INTERNET (or other TCP/IP Networks)"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_FALSE(kob.Exists("WATTCP.CFG"));
  EXPECT_FALSE(kob.Exists("KOB.TMP"));
}

// Two sessions: the first marks the WADs and launches, the second starts from the settings the
// first one saved. The string outside the inner block carries them over after the first Kob is
// gone.
TEST(LaunchE2E, WadsChosenWithF3GoToTheGameAndAreKept) {
  std::string settings;
  {
    Kob kob;
    kob.WriteFile("KOB.LST", Club);
    kob.Start();
    ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
    kob.Keys({"F3"});
    ASSERT_TRUE(kob.WaitForText("Select the WADS you want. ESC to finish"));
    kob.Keys({"Space", "Down", "Space"});
    ASSERT_TRUE(WaitForMarker(kob, 22, 12));
    EXPECT_EQ(kob.Capture().Text(4, 12, 29), "(*) Castle        (*) Station");
    kob.Keys({"Escape"});
    ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Select the WADS"); }, "picker gone"));

    kob.Keys({"Left", "Down"});
    ASSERT_TRUE(WaitForHelp(kob, "Enables the WAD List (press F3 to select levels)"));
    // Marking WADs in the F3 pick is separate from using them: this entry is switched on too
    // before the launch, and is saved as WADLIST = 1.
    kob.Keys({"Space"});
    ASSERT_TRUE(WaitForMarker(kob, 51, 7));
    kob.Keys({"F1"});
    ASSERT_TRUE(kob.WaitForExit());
    EXPECT_EQ(kob.ExitStatus(), 0);
    EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "DOOM2 @KOB.TMP\r\n");
    // The paths follow the order of KOB.LST and are passed on as written there, with or without a
    // directory.
    EXPECT_EQ(kob.ReadFile("KOB.TMP"), "-warp 1\r\n-file CASTLE.WAD C:\\WADS\\STATION.WAD \r\n");
    settings = kob.ReadFile("KOB.CFG");
    EXPECT_NE(settings.find("WADLIST = 1\r\n"), std::string::npos);
    EXPECT_NE(settings.find("HEXEN_CLASS = 0\r\n0 1 -1 0 0 0 0 -1 0 "), std::string::npos);
  }

  // The next start: F3 opens with both entries on; Esc keeps them.
  Kob again;
  again.WriteFile("KOB.LST", Club);
  again.WriteFile("KOB.CFG", settings);
  again.Start();
  ASSERT_TRUE(WaitForHelp(again, SerialHelp));
  again.Keys({"F3"});
  ASSERT_TRUE(again.WaitForText("Select the WADS you want. ESC to finish"));
  EXPECT_EQ(again.Capture().Text(4, 12, 29), "(*) Castle        (*) Station");
  again.Keys({"Escape"});
  ASSERT_TRUE(again.WaitFor([](const Screen& s) { return !s.Contains("Select the WADS"); }, "picker gone"));
  again.Keys({"Escape"});
  ASSERT_TRUE(again.WaitForExit());
  // Opening the pick and leaving it with nothing changed must save the same settings byte for
  // byte.
  EXPECT_EQ(again.ReadFile("KOB.CFG"), settings);
  EXPECT_EQ(again.ReadFile("KOBLAN.BAT"), "");
}
