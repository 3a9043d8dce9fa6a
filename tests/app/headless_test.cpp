// SPDX-License-Identifier: GPL-2.0-or-later
// The launch of KOB.CFG's settings without a terminal against the panel's own
// F2 on the same settings, KOB.CFG left as it is, and what is refused.
#include "app/headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "app/mainloop.h"
#include "app/vortan.h"
#include "conio/conio.h"
#include "conio/console.h"
#include "files/config.h"
#include "launch/launch_fixture.h"
#include "launch/launch.h"

using namespace conio;

namespace {

namespace fs = std::filesystem;

// The files of a directory, by name.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// kob --native --serve.
RunOptions Served() {
  RunOptions options;
  options.runner = RunOptions::Native;
  options.serve = true;
  return options;
}

class Headless : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    // No console device at all: a key read would throw.
    ConsoleUse(nullptr);
  }
  LaunchRecord launched;
  // A KOB.CFG of the defaults changed by `change`, as the panel saves it.
  static std::string SettingsFile(const std::function<void(Settings&)>& change) {
    Settings changed;
    change(changed);
    WriteConfig(changed);
    const std::string bytes = Get("KOB.CFG");
    fs::remove("KOB.CFG");
    return bytes;
  }
};

struct ServedCase {
  const char* name;
  std::function<void(Settings&)> settings;
};

const ServedCase ServedCases[] = {
    {"four players of DOOM 2 at map 7, deathmatch, skill 4",
     [](Settings& settings) {
       settings.StateSerial = 0, settings.StateIPX = 1, settings.State2Players = 0, settings.State4Players = 1;
       settings.StateCooperative = 0, settings.StateDeathmatch = 1, settings._LD2 = 7, settings.StateSkill = 1,
       settings._Skill = 4;
     }},
    {"three players of HEXEN as a mage, the WAD list, turbo and timer",
     [](Settings& settings) {
       settings.StateSerial = 0, settings.StateIPX = 1, settings.State2Players = 0, settings.State3Players = 1;
       settings.StateDoom2 = 0, settings.StateHexen = 1, settings._LH = 12, settings.HexenClass = 2;
       settings.StateWadlist = 1, settings._Wads[0] = 1, settings._Wads[1] = -1;
       settings.StateTurbo = 1, settings._Turbo = 150, settings.StateTimer = 1, settings._Timer = 20;
     }},
    // A hand-edited file with two connections on: F2 takes IPX before TCP/IP.
    {"IPX and TCP/IP both on",
     [](Settings& settings) {
       settings.StateSerial = 0, settings.StateIPX = 1, settings.StateTCP = 1, settings.StateDoom2 = 0,
       settings.StateDoomHeretic = 1, settings._ED1 = 2, settings._LD1 = 3;
     }},
};

}  // namespace

// The same files and the same record as the panel's F2 on the same KOB.CFG,
// the arguments kob was started with included; KOB.CFG not rewritten.
TEST_F(Headless, MakesTheLaunchThePanelsF2MakesOfTheSameSettings) {
  for (const ServedCase& c : ServedCases) {
    SCOPED_TRACE(c.name);
    const std::string file = SettingsFile(c.settings);
    const fs::path panelDir = fs::path(dir_) / "panel", serveDir = fs::path(dir_) / "serve";
    for (const fs::path& d : {panelDir, serveDir}) {
      fs::create_directory(d);
      fs::current_path(d);
      Put("KOB.CFG", file);
      Put("KOB.LST", ClubList);
    }
    Args({"-nosound", "-extratic"});

    // The panel: start-up, F2, shutdown, on the scripted console.
    fs::current_path(panelDir);
    std::optional<LaunchRecord> panelRun;
    {
      ScriptedConsole panel;
      MainWindow.SaveBackground();
      Settings settings;
      WindowList items = InitVORTAN(settings, process);
      panel.Keys({KeyF2});
      panelRun = MainLoop(items, settings, process);
      EndVORTAN(items, settings, process);
      ConsoleClose();
    }
    ASSERT_TRUE(panelRun);
    const LaunchRecord panelLaunch = *panelRun;
    ASSERT_EQ(panelLaunch.connection, LaunchRecord::IPX);

    fs::current_path(serveDir);
    Args({"-nosound", "-extratic"});
    launched = LaunchRecord{};
    ConsoleUse(nullptr);
    EXPECT_EQ(LaunchWithoutPanel(Served(), process, launched), 0);
    for (const char* name : {"KOBLAN.BAT", "KOB.TMP"}) EXPECT_EQ(Get(name), Get((panelDir / name).c_str())) << name;
    EXPECT_EQ(launched.game, panelLaunch.game);
    EXPECT_EQ(launched.players, panelLaunch.players);
    EXPECT_EQ(launched.nodeLines, panelLaunch.nodeLines);
    EXPECT_EQ(launched.wads, panelLaunch.wads);
    EXPECT_EQ(launched.arguments, panelLaunch.arguments);
    EXPECT_EQ(Get("KOB.CFG"), file);
    EXPECT_EQ(FilesIn(serveDir), (std::set<std::string>{"KOB.CFG", "KOB.LST", "KOBLAN.BAT", "KOB.TMP"}));
    fs::current_path(dir_);
    fs::remove_all(panelDir);
    fs::remove_all(serveDir);
  }
}

TEST_F(Headless, WritesTheIpxLaunchFiles) {
  Put("KOB.CFG", SettingsFile(ServedCases[0].settings));
  ASSERT_EQ(LaunchWithoutPanel(Served(), process, launched), 0);
  EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");
  EXPECT_EQ(Get("KOB.TMP"), "-warp 7\r\n-nodes 4\r\n-skill 4\r\n-deathmatch\r\n");
  EXPECT_EQ(launched.connection, LaunchRecord::IPX);
  EXPECT_EQ(launched.players, 4);
}

// A hand-edited KOB.CFG, cut short and with other line ends than kob's, is
// taken as the panel reads it and left byte for byte as it was.
TEST_F(Headless, TakesAHandEditedSettingsFileAsItIsAndNeverRewritesIt) {
  const std::string edited = "SERIAL = 0\nMODEM = 0\nIPX = 1\nTCP = 0\n2PLAYERS = 0\n3PLAYERS = 1\n";
  Put("KOB.CFG", edited);
  fs::permissions("KOB.CFG", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(LaunchWithoutPanel(Served(), process, launched), 0);
  EXPECT_EQ(Get("KOB.CFG"), edited);
  EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n-nodes 3\r\n");
  EXPECT_EQ(FilesIn(dir_), (std::set<std::string>{"KOB.CFG", "KOBLAN.BAT", "KOB.TMP"}));
}

// No settings to take: one line on stderr, and no file made or changed.
TEST_F(Headless, WithoutAReadableSettingsFileSaysSoAndTouchesNothing) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* line;
  };
  const Case cases[] = {
      {"none", [] {}, "kob: no KOB.CFG in .*: choose the game there first with kob --serve on a terminal\n"},
      {"a directory", [] { fs::create_directory("KOB.CFG"); },
       "kob: KOB.CFG in .* could not be read \\(Is a directory\\)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    Put("KOBLAN.BAT", "DOOM2 @KOB.TMP\r\n");
    const auto before = FilesIn(dir_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LaunchWithoutPanel(Served(), process, launched), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(said, std::regex(c.line))) << said;
    EXPECT_EQ(FilesIn(dir_), before);
    EXPECT_EQ(Get("KOBLAN.BAT"), "DOOM2 @KOB.TMP\r\n");
    fs::remove_all("KOB.CFG");
    fs::remove("KOBLAN.BAT");
  }
}

// The relay carries IPX games alone: the connection F2 would take, if it is
// another, is named and nothing is written (a TCP/IP launch would ask for the
// computers on the panel).
TEST_F(Headless, RefusesEveryConnectionButIpxBeforeWritingAnything) {
  struct Case {
    std::function<void(Settings&)> settings;
    const char* named;
  };
  const Case cases[] = {
      {[](Settings&) {}, "a serial cable game"},
      {[](Settings& settings) { settings.StateSerial = 0, settings.StateModem = 1; }, "a modem game"},
      {[](Settings& settings) { settings.StateModem = 1, settings.StateIPX = 1; },
       "a modem game"},  // F2 takes the modem first
      {[](Settings& settings) { settings.StateSerial = 0, settings.StateTCP = 1; }, "a TCP/IP game"},
      {[](Settings& settings) { settings.StateSerial = 0; }, "this game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const std::string file = SettingsFile(c.settings);
    Put("KOB.CFG", file);
    Put("KOBLAN.BAT", "DOOM2 @KOB.TMP\r\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(LaunchWithoutPanel(Served(), process, launched), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("kob: the relay carries IPX games, not ") + c.named +
                                                          ": switch IPX Network on in the panel and press F2\n");
    EXPECT_EQ(Get("KOBLAN.BAT"), "DOOM2 @KOB.TMP\r\n");
    EXPECT_FALSE(Exists("KOB.TMP"));
    EXPECT_EQ(Get("KOB.CFG"), file);
  }
}
