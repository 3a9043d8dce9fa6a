// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/summary.h"

#include <gtest/gtest.h>

#include <clocale>

#include "launch/launch.h"
#include "launch/launch_fixture.h"
#include "support/launch_text.h"
#include "runner/dosbox.h"

namespace {

// Checks the text LaunchSummary makes from a launch record and the chosen runner. Records come
// either from the launch functions, run on the fixture's settings and process, or are filled in by
// hand where a case needs exact fields. The expected text names the program KOBLAN.BAT starts and
// the game's parameters; with no runner chosen, and a game to run, advice on how to play it
// follows. Within a test the fixture's state carries over from case to case, so it must be cleared
// between them.
RunOptions Runner(RunOptions::Runner runner) {
  RunOptions options;
  options.runner = runner;
  return options;
}

// Both runners, and the key that launches it again.
std::string RunItYourself(const char* key) {
  // The key differs by launch: F1 for the single player case, F2 for the IPX and serial ones. The
  // std::string makes the first + a concatenation, since two char pointers cannot be added.
  return std::string(
             "Run KOBLAN.BAT in a DOS emulator with this directory as drive C:,\n"
             "or start kob again with a runner and press ") +
         key +
         ":\n"
         "  kob --native   plays it here in a native engine, without the DOS game\n"
         "  kob --dosbox   plays it in DOSBox, with the DOS game in this directory\n";
}

}  // namespace

class Summary : public LaunchTest {
 protected:
  LaunchRecord launched;
};

TEST_F(Summary, SaysWhatTheLaunchStartsAndHowToRunIt) {
  // The 7 comes out as -warp 7 and the 4 as -skill 4; the words from Args follow them.
  settings._LD2 = 7;
  settings._Skill = 4;
  On({ItemDoom2, ItemSkill});
  Args({"-x", "5"});
  launched = SinglePlayer(settings, process);
  EXPECT_EQ(LaunchSummary(launched, Runner(RunOptions::NoRunner)),
            std::string("KOBLAN.BAT starts DOOM2, with the parameters in KOB.TMP.\n"
                        "The game gets: -warp 7 -skill 4 -x 5\n") +
                RunItYourself("F1"));
  // A runner tells what it starts itself, once its checks have passed.
  for (RunOptions::Runner runner : {RunOptions::DosBox, RunOptions::Native})
    EXPECT_EQ(LaunchSummary(launched, Runner(runner)),
              "KOBLAN.BAT starts DOOM2, with the parameters in KOB.TMP.\n"
              "The game gets: -warp 7 -skill 4 -x 5\n");

  // Clears the items and the extra words, so -skill 4 and -x 5 are gone from the cases below. The
  // level set above stays: the serial case still expects -warp 7.
  AllOff();
  Args({});
  // HEXEN does not use the DOOM2 level 7, hence -warp 1, and it adds -class; four players give
  // -nodes 4.
  On({ItemIPX, Item4Players, ItemHexen});
  launched = IPXGame(settings, process);
  EXPECT_EQ(LaunchSummary(launched, Runner(RunOptions::NoRunner)),
            std::string("KOBLAN.BAT starts IPXSETUP for HEXEN, with the parameters in KOB.TMP.\n"
                        "The game gets: -warp 1 -nodes 4 -class 0\n") +
                RunItYourself("F2"));

  AllOff();
  On({ItemSerial, ItemDoom2});
  launched = SerialGame(settings, process);
  EXPECT_EQ(LaunchSummary(launched, Runner(RunOptions::NoRunner)),
            std::string("KOBLAN.BAT starts SERSETUP for DOOM2, with the parameters in KOB.TMP.\n"
                        "The game gets: -warp 7\n") +
                RunItYourself("F2"));
}

TEST_F(Summary, EdgesOfTheRecord) {
  // Esc: nothing launched, nothing printed.
  EXPECT_EQ(LaunchSummary(LaunchRecord{}, Runner(RunOptions::DosBox)), "");

  // Unlike the empty record above, this one still has a summary, because a launch was made and has
  // parameters.
  On({ItemTurbo});  // no game item: an empty KOBLAN.BAT
  launched = SinglePlayer(settings, process);
  // Nothing worth running: no line on how to run it (kob --dosbox refuses it).
  for (RunOptions::Runner runner : {RunOptions::NoRunner, RunOptions::DosBox})
    EXPECT_EQ(LaunchSummary(launched, Runner(runner)),
              "KOBLAN.BAT starts nothing: no game was chosen.\n"
              "The game gets: -turbo 100\n");

  // DOSBox cannot carry a modem game: its runner says so on stderr instead.
  LaunchRecord modem;
  modem.connection = LaunchRecord::Modem;
  modem.game = "DOOM2";
  modem.map = 1;
  EXPECT_EQ(LaunchSummary(modem, Runner(RunOptions::DosBox)),
            "KOBLAN.BAT starts SERSETUP for DOOM2, with the parameters in KOB.TMP.\n"
            "The game gets: -warp 1\n");
}

TEST_F(Summary, WordsFromTheListAndTheCommandLineAreShownInTheirSafeForm) {
  // A WAD name with C1 controls (CSI, and OSC ... ST, which would set the
  // window title) beside one a UTF-8 terminal shows as it is.
  LaunchRecord launch;
  launch.connection = LaunchRecord::Single;
  launch.game = "DOOM2";
  // The literals are split because a hex escape takes in every hex digit after it: \xB1 followed
  // by "ana" would otherwise read the first a as part of the number.
  launch = testing_support::WithParameters(launch,
                                           "-warp 1\n-file Ma\xC3\xB1"
                                           "ana.wad \xC2\x9B"
                                           "2J.wad \xC2\x9D"
                                           "0;x\xC2\x9C \x9B"
                                           "2J\n");
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  const std::string before = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Made while the UTF-8 locale is set; the old locale is back before the check, so a failed
  // expectation cannot leave it changed.
  const std::string summary = LaunchSummary(launch, Runner(RunOptions::NoRunner));
  setlocale(LC_CTYPE, before.c_str());
  // Each control becomes one question mark, whether it came as two bytes (C2 9B) or as the lone
  // byte 9B, which is not valid UTF-8. The line break between parameters becomes a space.
  EXPECT_NE(summary.find("The game gets: -warp 1 -file Ma\xC3\xB1"
                         "ana.wad ?2J.wad ?0;x? ?2J\n"),
            std::string::npos)
      << summary;
}

TEST_F(Summary, ModemAndTcpIpNameWhatServesThemNotDosBox) {
  LaunchRecord modem;
  modem.connection = LaunchRecord::Modem;
  modem.game = "DOOM2";
  modem.map = 1;
  // Differs from the modem record in its connection alone, so the differing first lines below come
  // from that.
  LaunchRecord tcp = modem;
  tcp.connection = LaunchRecord::TCP;
  const std::string served =
      "Run KOBLAN.BAT on a DOS machine,\n"
      "or play it over the network in a native engine: kob --native\n";
  EXPECT_EQ(LaunchSummary(modem, Runner(RunOptions::NoRunner)),
            "KOBLAN.BAT starts SERSETUP for DOOM2, with the parameters in KOB.TMP.\n"
            "The game gets: -warp 1\n" +
                served);
  EXPECT_EQ(LaunchSummary(tcp, Runner(RunOptions::NoRunner)),
            "KOBLAN.BAT starts tcpsetup for DOOM2, with everything on its command line.\n"
            "The game gets: -warp 1\n" +
                served);
  // The refusal points to the same way out as the summary: the native engine.
  for (const LaunchRecord& launch : {modem, tcp})
    EXPECT_NE(DosBoxRefusal(launch, Runner(RunOptions::DosBox)).find("kob --native"), std::string::npos);
}
