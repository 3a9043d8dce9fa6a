// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file as a user meets it in a real terminal: found in any
// case, saved through a link, kept with its owner, never written through a
// name someone planted beside it, never broken by what was typed, and a save
// that fails told once the terminal is back.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "panel_screen.h"

using e2e::DefaultSettingsFile;
using e2e::Kob;
using e2e::Screen;

namespace {

// Settings a user keeps: Modem, HEXEN map 3 with the Mage, Turbo 150, two
// WAD files marked.
std::string KeptSettings(const std::string& number = "555-0100") {
  std::string text = DefaultSettingsFile;
  auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("SERIAL = 1", "SERIAL = 0");
  replace("MODEM = 0", "MODEM = 1");
  replace("HEXEN = 0", "HEXEN = 1");
  replace("DOOM2 = 1", "DOOM2 = 0");
  replace("TURBO = 0", "TURBO = 1");
  replace("TURBOVAL = 100", "TURBOVAL = 150");
  replace("H_LEVEL = 1", "H_LEVEL = 3");
  replace("NUMBER = 555-0100", "NUMBER = " + number);
  replace("HEXEN_CLASS = 0\r\n-1 0 0", "HEXEN_CLASS = 2\r\n0 1 -1");
  return text;
}

bool PanelDrawn(const Screen& s) {
  return s.At(75, 23).ch == "\u255D" && s.Contains("Enables you to play across a Serial Cable");
}

// The panel shows the kept settings: read from the file that was meant. The
// number is shown while Call is on.
void ExpectKeptSettings(const Screen& s, const std::string& number = "") {
  EXPECT_EQ(s.Text(7, 7, 3), "(*)") << s.Dump();  // Modem
  EXPECT_EQ(s.Text(62, 11, 4), "150 ") << s.Dump();
  EXPECT_EQ(s.Text(41, 15, 13), "3  / Mage    ") << s.Dump();
  if (!number.empty()) {
    EXPECT_EQ(s.Text(33, 9, 15), number + std::string(15 - number.size(), ' ')) << s.Dump();
  }
}

void StartAndLeave(Kob& kob) {
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(ConfigE2E, LowerCaseSettingsFileIsReadAndRewrittenInPlace) {
  Kob kob;
  kob.WriteFile("kob.cfg", KeptSettings());
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
  ExpectKeptSettings(kob.Capture());
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.Files(), (std::vector<std::string>{"KOBLAN.BAT", "kob.cfg"}));
  EXPECT_EQ(kob.ReadFile("kob.cfg"), KeptSettings());
}

TEST(ConfigE2E, PlantedTemporaryNameIsNeverFollowed) {
  Kob kob;
  kob.WriteFile("victim", "precious");
  chmod((kob.Dir() + "/victim").c_str(), 0600);
  std::filesystem::create_symlink(kob.Dir() + "/victim", kob.Dir() + "/KOB.CFG.new");
  StartAndLeave(kob);
  EXPECT_EQ(kob.ReadFile("victim"), "precious");
  EXPECT_EQ(StatOf(kob.Dir() + "/victim").st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(StatOf(kob.Dir() + "/KOB.CFG").st_mode));
  EXPECT_EQ(kob.ReadFile("KOB.CFG"), DefaultSettingsFile);
  EXPECT_EQ(kob.Files(), (std::vector<std::string>{"KOB.CFG", "KOB.CFG.new", "KOBLAN.BAT", "victim"}));
}

TEST(ConfigE2E, SymlinkedSettingsAreSavedThroughTheLink) {
  char pattern[] = "/tmp/kob-store-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string store = pattern;
  std::ofstream(store + "/settings.cfg", std::ios::binary) << KeptSettings();
  chmod((store + "/settings.cfg").c_str(), 0640);
  Kob kob;
  std::filesystem::create_symlink(store + "/settings.cfg", kob.Dir() + "/KOB.CFG");
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
  ExpectKeptSettings(kob.Capture());
  kob.Keys({"Space"});  // Serial Cable on, Modem off
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.Text(7, 6, 3) == "(*)"; }, "Serial Cable on"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());

  std::ifstream in(store + "/settings.cfg", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected = KeptSettings();
  expected.replace(0, 23, "SERIAL = 1\r\nMODEM = 0\r\n");
  EXPECT_EQ(saved, expected);
  EXPECT_TRUE(S_ISLNK(StatOf(kob.Dir() + "/KOB.CFG").st_mode));
  EXPECT_EQ(StatOf(store + "/settings.cfg").st_mode & 07777, 0640u);
  EXPECT_EQ(kob.Files(), (std::vector<std::string>{"KOB.CFG", "KOBLAN.BAT"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(store);
}

TEST(ConfigE2E, SavingAsRootKeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Kob kob;
  kob.WriteFile("KOB.CFG", KeptSettings());
  const std::string path = kob.Dir() + "/KOB.CFG";
  ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  chmod(path.c_str(), 0664);
  StartAndLeave(kob);
  const struct stat st = StatOf(path);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(kob.ReadFile("KOB.CFG"), KeptSettings());
}

TEST(ConfigE2E, TypedControlGlyphsNeverBreakTheSettings) {
  // The arrow and the inverse circle stand for the bytes 26 and 10: stored
  // raw, they ended the file or split its line on the next start, and the
  // HEXEN class and the WAD marks were lost.
  std::string settings;
  {
    Kob kob;
    kob.WriteFile("KOB.CFG", KeptSettings());
    kob.Start();
    ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
    kob.Keys({"Right", "Down", "Down"});
    ASSERT_TRUE(kob.WaitForText("Select for calling a number"));
    kob.Keys({"Space"});
    kob.Type("555\u21920100\u25D99");
    ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.Text(33, 9, 4) == "555\u2192"; }, "the echo"));
    kob.Keys({"Enter"});
    ASSERT_TRUE(
        kob.WaitFor([](const Screen& s) { return s.Text(33, 9, 15) == "55501009       "; }, "the number as stored"));
    kob.Keys({"Escape"});
    ASSERT_TRUE(kob.WaitForExit());
    settings = kob.ReadFile("KOB.CFG");
    std::string expected = KeptSettings("55501009");
    expected.replace(expected.find("CALL = 0"), 8, "CALL = 1");
    expected.replace(expected.find("ALREADY = 1"), 11, "ALREADY = 0");
    EXPECT_EQ(settings, expected);
  }
  Kob again;
  again.WriteFile("KOB.CFG", settings);
  again.Start();
  ASSERT_TRUE(again.WaitFor(PanelDrawn, "the panel"));
  ExpectKeptSettings(again.Capture(), "55501009");
  again.Keys({"Escape"});
  ASSERT_TRUE(again.WaitForExit());
  EXPECT_EQ(again.ReadFile("KOB.CFG"), settings);
}

TEST(ConfigE2E, EditedFileWithStrayReturnsAndADamagedLine) {
  // A lone carriage return inside the number once moved the cursor out of
  // the frame when the number was drawn; "SERIAL= 0" once gave every later
  // flag the value of the line after it.
  std::string settings = KeptSettings("555\r0100\r");
  settings.replace(0, 12, "SERIAL= 0\r\n");
  settings.replace(settings.find("CALL = 0"), 8, "CALL = 1");
  Kob kob;
  kob.WriteFile("KOB.CFG", settings);
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
  Screen s = kob.Capture();
  ExpectKeptSettings(s, "5550100");
  EXPECT_EQ(s.Text(7, 6, 3), "(*)") << s.Dump();   // Serial Cable keeps its default
  EXPECT_EQ(s.Text(27, 8, 3), "(*)") << s.Dump();  // Call
  for (int y = 3; y <= 22; ++y) EXPECT_EQ(s.At(75, y).ch, "\u2551") << y << "\n" << s.Dump();
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_NE(kob.ReadFile("KOB.CFG").find("NUMBER = 5550100\r\nHEXEN_CLASS = 2\r\n0 1 -1 "), std::string::npos);
}

TEST(ConfigE2E, SettingsThatCannotBeSavedAreToldAfterTheTerminalIsBack) {
  Kob kob;
  std::filesystem::create_directory(kob.Dir() + "/KOB.CFG");
  kob.StartInShell(R"("$KOB"; echo "kob status $?"; read end)");
  ASSERT_TRUE(kob.WaitForText("KOB.CFG not found. Using default values."));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForText("kob status 0"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Row(1).find("KOB warning: the settings were not saved in KOB.CFG (Is a directory)"), 0u) << s.Dump();
  EXPECT_EQ(s.Row(2).find("kob status 0"), 0u) << s.Dump();
  EXPECT_TRUE(std::filesystem::is_directory(kob.Dir() + "/KOB.CFG"));
}

// Under a file-size limit (ulimit -f) the save fails as on a full disk: kob
// goes on to its end, no temporary file is left, the warning says why, and
// an old settings file stays whole.
TEST(ConfigE2E, FileSizeLimitFailsTheSaveWithoutEndingKob) {
  for (const char* limit : {"0", "300"}) {
    for (bool old : {false, true}) {
      SCOPED_TRACE(std::string("limit ") + limit + (old ? ", old file" : ", no file"));
      Kob kob;
      if (old) kob.WriteFile("KOB.CFG", "SERIAL = 0\r\n");
      kob.StartInShell(std::string("prlimit --fsize=") + limit + R"( "$KOB"; echo "kob status $?"; read end)");
      ASSERT_TRUE(kob.WaitFor(PanelDrawn, "the panel"));
      kob.Keys({"Escape"});
      ASSERT_TRUE(kob.WaitForText("kob status"));
      Screen s = kob.Capture();
      EXPECT_EQ(s.Row(1).find("KOB warning: the settings were not saved in KOB.CFG (File too large)"), 0u) << s.Dump();
      EXPECT_EQ(s.Row(2).find("kob status 0"), 0u) << s.Dump();
      EXPECT_EQ(kob.Files(),
                old ? (std::vector<std::string>{"KOB.CFG", "KOBLAN.BAT"}) : std::vector<std::string>{"KOBLAN.BAT"});
      if (old) {
        EXPECT_EQ(kob.ReadFile("KOB.CFG"), "SERIAL = 0\r\n");
      }
    }
  }
}

}  // namespace
