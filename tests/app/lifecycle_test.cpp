// SPDX-License-Identifier: GPL-2.0-or-later
#include <sys/stat.h>

#include "app/vortan.h"
#include "conio/error.h"
#include "conio/conio.h"
#include "files/file_fixture.h"

using namespace conio;

using S = ScriptedConsole;

namespace {

// Starts and ends sessions on a scripted console with real files, and checks what is left of the
// screen, the cursor and KOB.CFG. InitVORTAN empties the batch file and shows the panel, and
// EndVORTAN saves the settings and clears the screen. Error ends the process instead, so those
// tests use EXPECT_EXIT, which runs the call in a child process: files the child writes stay for
// the test to read, while changes to its memory are lost.
class Lifecycle : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // The frame saved the screen before main; each test starts like a new run.
    MainWindow.SaveBackground();
  }
};

}  // namespace

TEST_F(Lifecycle, FirstRunStartsAndEndsCleanly) {
  // The temporary stream closes at the end of this statement, so the old launch line is on disk
  // before InitVORTAN runs.
  std::ofstream("KOBLAN.BAT") << "DOOM2 @KOB.TMP\r\n";
  WindowList WList = InitVORTAN(settings, process);
  ASSERT_NE(WList, nullptr);
  EXPECT_EQ(Get("KOBLAN.BAT"), "");  // emptied at start
  EXPECT_EQ(process.CurX, 1);
  EXPECT_EQ(process.CurY, 25);  // below the message of the missing settings file
  EXPECT_FALSE(ConsoleModel().cursorVisible);
  EXPECT_EQ(S::Char(5, 2), 201);
  EXPECT_EQ(S::Attr(76, 24), 8);
  for (int i = 0; i < ItemCount; ++i) EXPECT_EQ(WList[i]->State, FlagOf(settings, i)) << i;
  EXPECT_EQ(WList[ItemSerial]->State, 1);
  EXPECT_EQ(WList[ItemDoom2]->State, 1);
  EXPECT_EQ(WList[ItemTCP]->State, 0);

  EXPECT_FALSE(std::filesystem::exists("KOB.CFG"));
  EXPECT_EQ(EndVORTAN(WList, settings, process), 0);
  EXPECT_TRUE(std::filesystem::exists("KOB.CFG"));
  // The first line is 10 characters plus CR and LF, hence 12.
  EXPECT_EQ(Get("KOB.CFG").substr(0, 12), "SERIAL = 1\r\n");
  EXPECT_TRUE(ConsoleModel().cursorVisible);
  EXPECT_EQ(ConsoleModel().attr, 0x0F);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 25);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(S::Row(y), std::string(80, ' ')) << y;
}

TEST_F(Lifecycle, LoadedFlagsAreCopiedAsTheyAre) {
  // Two connection types on: no rule repairs them at start.
  std::ofstream("KOB.CFG") << "SERIAL = 1\r\nMODEM = 1\r\nIPX = 0\r\nTCP = 1\r\n";
  WindowList WList = InitVORTAN(settings, process);
  EXPECT_EQ(WList[ItemSerial]->State, 1);
  EXPECT_EQ(WList[ItemModem]->State, 1);
  EXPECT_EQ(WList[ItemTCP]->State, 1);
  EXPECT_EQ(S::Text(7, 7, 4), "(*) ");
  EXPECT_EQ(process.CurY, 1);  // no message
  EndVORTAN(WList, settings, process);
}

TEST_F(Lifecycle, ErrorClearsTheScreenAndExitsWithOne) {
  // EXPECT_EXIT matches the child's stderr, where the pattern wants the screen rows first, then
  // the cursor, then the message. The message is 31 characters, so 49 blanks fill row 1, and a
  // blank row 10 proves that the panel text is gone.
  con.dumpOnClose = true;
  EXPECT_EXIT(
      {
        gotoxy(30, 10);
        textattr(0x4F);
        cprintf("panel text");
        Error("KOB Error: Reached 64 WAD Limit\n");
      },
      ::testing::ExitedWithCode(1),
      "01\\|KOB Error: Reached 64 WAD Limit {49}\\|\n02\\| {80}\\|(.|\n)*"
      "10\\| {80}\\|(.|\n)*cursor 1,25\nKOB Error: Reached 64 WAD Limit\n$");
}

TEST_F(Lifecycle, UnwritableBatchFileEndsTheRunWithoutSaving) {
  // A directory of that name cannot be opened for writing, whatever the user's rights are.
  std::filesystem::create_directory("KOBLAN.BAT");
  con.dumpOnClose = true;
  EXPECT_EXIT(InitVORTAN(settings, process), ::testing::ExitedWithCode(1),
              "01\\|KOB Error: Couldn't open KOBLAN.bat file \\(KOBLAN.BAT: Is a directory\\) {11}\\|"
              "(.|\n)*cursor 1,25\n"
              "KOB Error: Couldn't open KOBLAN.bat file \\(KOBLAN.BAT: Is a directory\\)\n$");
  EXPECT_FALSE(std::filesystem::exists("KOB.CFG"));
}

TEST_F(Lifecycle, ErrorOnceThePanelIsShownSavesTheSessionFirst) {
  con.dumpOnClose = true;
  WindowList WList = InitVORTAN(settings, process);
  ASSERT_NE(WList, nullptr);
  // Error is given only its text, so these values reach the file through the settings object that
  // InitVORTAN was given.
  settings.StateSerial = 0;  // chosen during the session
  settings.StateModem = 1;
  EXPECT_EXIT(Error("KOB Error: Reached 64 WAD Limit\n"), ::testing::ExitedWithCode(1),
              "KOB Error: Reached 64 WAD Limit\n$");
  // Two lines of 12 and 11 characters make the 23 compared here.
  EXPECT_EQ(Get("KOB.CFG").substr(0, 23), "SERIAL = 0\r\nMODEM = 1\r\n");

  // A write-protected settings file stays as it was, as after Esc.
  std::ofstream("KOB.CFG", std::ios::trunc) << "SERIAL = 1\r\n";
  chmod("KOB.CFG", 0444);
  // The empty pattern accepts any output, as only the exit code and the untouched file count here.
  EXPECT_EXIT(Error("KOB Error: Reached 64 WAD Limit\n"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Get("KOB.CFG"), "SERIAL = 1\r\n");
  // The error exits happened in child processes, so this process still has its window list to end.
  EndVORTAN(WList, settings, process);
}
