// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/launch.h"
#include "launch/launch_fixture.h"

namespace {

// Checks how AddParameters turns the items switched on and the extra arguments into lines of game
// parameters. Each test prepares the fixture's settings, calls AddParameters with a string and
// compares the whole string afterwards, so order, spacing and line ends count as much as the
// words. The call appends to the string it is given and returns 0 on success.
class Params : public LaunchTest {};

}  // namespace

TEST_F(Params, LinesInTheirOrderAndArgumentsPassedOn) {
  struct Case {
    std::vector<int> on;
    std::vector<std::string> args;
    const char* text;  // appended after "-warp 1\n"
  } cases[] = {
      {{}, {}, ""},
      {{ItemSkill}, {}, "-skill 3\n"},
      // Switched on in any order, written in a fixed one.
      {{ItemDeathmatch2, ItemNomonsters, ItemRespawning, ItemTimer, ItemTurbo, ItemSkill},
       {},
       "-skill 3\n-turbo 100\n-timer 1\n-respawn\n-nomonsters\n-deathmatch\n-altdeath\n"},
      {{ItemDeathmatch}, {}, "-deathmatch\n"},
      {{ItemDeathmatch, ItemDeathmatch2}, {}, "-deathmatch\n-deathmatch\n-altdeath\n"},
      {{ItemCooperative, ItemWadlist, ItemCom2, Item4Players, ItemCall, ItemIPX}, {}, ""},
      {{ItemHexen}, {}, "-class 0\n"},
      // Arguments: '-' starts a line, anything else joins the one before.
      {{}, {"-x", "5", "-y"}, "-x 5\n-y\n"},
      {{}, {"5"}, "5\n"},
      {{}, {"5", "6", "-z"}, "5 6\n-z\n"},
      {{}, {"-verbose"}, "-verbose\n"},
      {{ItemSkill}, {"-verbose", "x", "%s"}, "-skill 3\n-verbose x %s\n"},
      {{}, {"-file", std::string(300, 'w') + ".WAD"}, nullptr},
  };
  for (const Case& c : cases) {
    settings = Settings{};
    AllOff();
    On(c.on);
    Args(c.args);
    // The line put in beforehand shows that the call appends and leaves earlier text alone.
    std::string text = "-warp 1\n";
    EXPECT_EQ(AddParameters(settings, process, text), 0);
    // A null text marks the case with the 304-character file name, which must come out whole.
    const std::string expected = c.text ? c.text : "-file " + std::string(300, 'w') + ".WAD\n";  // no length limit
    EXPECT_EQ(text, "-warp 1\n" + expected) << expected;
  }
}

TEST_F(Params, ValuesAsStoredAndOnlyStateOneCounts) {
  settings._Skill = -2, settings._Turbo = 240, settings._Timer = 99, settings.HexenClass = 2;
  On({ItemSkill, ItemTurbo, ItemTimer, ItemHexen});
  // Neither 2 nor -1 counts as on, so the expected text has no -respawn and no -deathmatch.
  settings.StateRespawning = 2;
  settings.StateDeathmatch = -1;
  std::string text;
  AddParameters(settings, process, text);
  EXPECT_EQ(text, "-skill -2\n-turbo 240\n-timer 99\n-class 2\n");
}
