// SPDX-License-Identifier: GPL-2.0-or-later
// The list file and the launch files of the real program in a real terminal:
// files found by their DOS names in any case, launch files that cannot be
// written, a huge KOB.LST under a memory limit, a list that changes while a
// pick is open, and a disk that fills up during a launch.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

const char* const TcpHelp = "Enables you to play across INTERNET (or other TCP/IP Networks)";

// From the first focus on Serial Cable: down to TCP/IP Network and on.
::testing::AssertionResult SwitchOnTcpIp(Kob& kob) {
  if (auto r = WaitForHelp(kob, SerialHelp); !r) return r;
  kob.Keys({"Down", "Down", "Down"});
  if (auto r = WaitForHelp(kob, TcpHelp); !r) return r;
  kob.Keys({"Space"});
  return WaitForMarker(kob, 7, 9);
}

// Runs kob from a shell that reports its exit status and then waits, so the
// screen after the end can be read.
const std::string ReportStatus = R"("$KOB"; echo "kob status $?"; read end)";

const std::string Hosts =
    "alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan\r\n"
    "beta 192.0.2.11 192.0.2.53 192.0.2.1 255.255.255.0 lan\r\n";

// Settings with Doom/Heretic and Use WAD list on, the second WAD entry marked.
std::string HereticSettings() {
  std::string marks = "1 -1";
  for (int i = 2; i < 64; ++i) marks += " 0";
  return "SERIAL = 1\r\nMODEM = 0\r\nIPX = 0\r\nTCP = 0\r\n2PLAYERS = 1\r\n3PLAYERS = 0\r\n"
         "4PLAYERS = 0\r\nCOOPERATIVE = 1\r\nDEATHMATCH2 = 0\r\nDEATHMATCH = 0\r\nCOM1 = 1\r\n"
         "COM2 = 0\r\nCOM3 = 0\r\nCOM4 = 0\r\nHEXEN = 0\r\nDOOM = 1\r\nDOOM2 = 0\r\nALREADY = 1\r\n"
         "CALL = 0\r\nWAIT = 0\r\nSKILL = 0\r\nWADLIST = 1\r\nTIMER = 0\r\nRESPAWN = 0\r\n"
         "NOMONSTER = 0\r\nTURBO = 0\r\nTURBOVAL = 100\r\nTIMERVAL = 1\r\nSKILLVAL = 3\r\n"
         "EPISODE = 2\r\nLEVEL = 4\r\nD2_LEVEL = 1\r\nH_LEVEL = 1\r\nNUMBER = 555-0100\r\n"
         "HEXEN_CLASS = 0\r\n" +
         marks;
}

}  // namespace

TEST(ListsE2E, GameAndLaunchFilesAreFoundInAnyCase) {
  Kob kob;
  kob.WriteFile("KOB.CFG", HereticSettings());
  kob.WriteFile("Kob.Lst", "_START\r\n" + Hosts + "_END\r\n_WADSTART Castle CASTLE.WAD Station STATION.WAD _END\r\n");
  kob.WriteFile("heretic.exe", "MZ");
  kob.WriteFile("koblan.bat", "old\r\n");
  kob.WriteFile("kob.tmp", "old\r\n");
  kob.Start();
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
  EXPECT_EQ(kob.ReadFile("koblan.bat"), "");  // emptied in place at start

  kob.Keys({"F3"});
  ASSERT_TRUE(kob.WaitForText("Select the WADS you want. ESC to finish"));
  EXPECT_EQ(kob.Capture().Text(4, 12, 29), "( ) Castle        (*) Station");
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Select the WADS"); }, "picker gone"));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("koblan.bat"), "HERETIC @KOB.TMP\r\n");
  EXPECT_EQ(kob.ReadFile("kob.tmp"), "-warp 2 4\r\n-file STATION.WAD \r\n");
  EXPECT_EQ(kob.Files(), (std::vector<std::string>{"KOB.CFG", "Kob.Lst", "heretic.exe", "kob.tmp", "koblan.bat"}));
}

TEST(ListsE2E, BatchFileThatIsNoFileOrWriteProtectedEndsTheStart) {
  struct Case {
    const char* name;
    bool directory;
  } cases[] = {{"koblan.bat", true}, {"KOBLAN.BAT", false}};
  for (const Case& c : cases) {
    Kob kob;
    const std::string path = kob.Dir() + "/" + c.name;
    if (c.directory) {
      mkdir(path.c_str(), 0755);
    } else {
      // No write bit: DOS's read-only attribute, which holds for root too.
      kob.WriteFile(c.name, "DOOM2 @KOB.TMP\r\n");
      chmod(path.c_str(), 0444);
    }
    kob.StartInShell(ReportStatus);
    ASSERT_TRUE(kob.WaitForText("kob status")) << c.name;
    Screen s = kob.Capture();
    EXPECT_EQ(s.Row(1).find("KOB Error: Couldn't open KOBLAN.bat file"), 0u) << c.name << s.Dump();
    EXPECT_TRUE(s.Contains("kob status 1")) << c.name;
    EXPECT_EQ(kob.Files(), std::vector<std::string>{c.name});  // no KOB.CFG, no second batch file
    if (!c.directory) {
      EXPECT_EQ(kob.ReadFile(c.name), "DOOM2 @KOB.TMP\r\n");
    }
  }
}

TEST(ListsE2E, ListThatLosesAComputerDuringThePickGoesBackToThePanel) {
  Kob kob;
  kob.WriteFile("KOB.LST", "_START\r\n" + Hosts + "_END\r\n");
  kob.Start();
  ASSERT_TRUE(SwitchOnTcpIp(kob));
  kob.Keys({"F2"});
  ASSERT_TRUE(kob.WaitForText("Select your computer. ESC to finish"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForMarker(kob, 4, 12));
  // Saved from an editor while the pick is open: only one computer is left.
  kob.WriteFile("KOB.LST", "_START alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan _END\r\n");
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForText("KOB.LST lists 1 computer; this game needs 2"));
  kob.Keys({"Space"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Press any key"); }, "notice gone"));
  ASSERT_TRUE(WaitForHelp(kob, TcpHelp));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_FALSE(kob.Exists("WATTCP.CFG"));
}

TEST(ListsE2E, HugeListIsReadUnderAMemoryLimit) {
#ifdef KOB_SANITIZED
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
  // About 117 MB of address space for the whole process.
  const std::string limit = "ulimit -v 120000";
  const std::string probe = "timeout 10 sh -c '" + limit + " && exec \"" KOB_BINARY "\" --version' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "this build cannot start under " << limit;

  Kob kob;
  {
    // The WAD section, 100 MB of NUL bytes (a sparse file: no disk space),
    // then the host section.
    std::ofstream list(kob.Dir() + "/KOB.LST", std::ios::binary);
    list << "_WADSTART Castle CASTLE.WAD Station STATION.WAD _END ";
    list.seekp(100 << 20);
    list << " _START\r\n" << Hosts << "_END\r\n";
  }
  kob.StartInShell(limit + " && " + ReportStatus);
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
  kob.Keys({"F3"});
  ASSERT_TRUE(kob.WaitForText("Select the WADS you want. ESC to finish"));
  EXPECT_EQ(kob.Capture().Text(4, 12, 29), "( ) Castle        ( ) Station");
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Select the WADS"); }, "picker gone"));

  // The host section stands after the 100 MB, read three times.
  kob.Keys({"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(WaitForMarker(kob, 7, 9));
  kob.Keys({"F2"});
  ASSERT_TRUE(kob.WaitForText("Select your computer. ESC to finish", 30000));
  kob.Keys({"Space", "Escape"});
  ASSERT_TRUE(kob.WaitForText("Select the other computer. ESC to finish", 30000));
  kob.Keys({"Right", "Space", "Escape"});
  ASSERT_TRUE(kob.WaitForText("kob status", 30000));
  EXPECT_TRUE(kob.Capture().Contains("kob status 0"));
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1  -nodes 192.0.2.11 \r\n");
}

TEST(ListsE2E, FullDiskLeavesNothingToRun) {
  Kob kob;
  // A file system of one page, over the program's directory.
  if (geteuid() != 0 || mount("tmpfs", kob.Dir().c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{kob.Dir()};

  kob.StartInShell(ReportStatus);
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
  // KOB.TMP takes the page; KOBLAN.BAT finds none.
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("kob status"));
  Screen s = kob.Capture();
  // The session's settings are saved before the Error ends the run, and
  // find no room either.
  EXPECT_EQ(s.Row(1).find("KOB warning: the settings were not saved in KOB.CFG (No space left on device)"), 0u)
      << s.Dump();
  EXPECT_EQ(s.Row(2).find("KOB Error: Couldn't write KOBLAN.BAT file (No space left on device)"), 0u) << s.Dump();
  EXPECT_TRUE(s.Contains("kob status 1"));
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_FALSE(kob.Exists("KOB.CFG"));
}
