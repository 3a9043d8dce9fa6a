// SPDX-License-Identifier: GPL-2.0-or-later
// The model without a screen or a file: the rules switch the settings and
// say what to ask, and the choice of a launch follows the settings alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conio/console.h"
#include "launch/writer.h"
#include "model/choice.h"
#include "model/items.h"
#include "model/rules.h"

namespace {

namespace fs = std::filesystem;

// A fresh empty directory and no console device at all: a file touched or a
// key read shows.
class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kob-model-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_ = fs::current_path();
    fs::current_path(dir_);
    ConsoleReset();
    ConsoleUse(nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir_)) << "the model touched a file";
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string dir_;
  fs::path old_;
};

}  // namespace

// The player count from the items switched to the -nodes line of the
// launch, through the values alone.
TEST_F(Model, ThePlayersSwitchedAreTheNodesOfTheLaunch) {
  struct Case {
    int item;
    int players;
  };
  for (const Case c : {Case{Item2Players, 2}, Case{Item3Players, 3}, Case{Item4Players, 4}}) {
    SCOPED_TRACE(c.players);
    Settings settings;
    EXPECT_EQ(SwitchItem(settings, ItemIPX), ValueEntry::None);
    EXPECT_EQ(SwitchItem(settings, c.item), ValueEntry::None);
    for (int item : {Item2Players, Item3Players, Item4Players}) EXPECT_EQ(IsOn(settings, item), item == c.item);
    const LaunchRecord launch = ChooseLaunch(settings, NetworkConnection(settings), LaunchPicks{});
    EXPECT_EQ(launch.connection, LaunchRecord::IPX);
    EXPECT_EQ(launch.players, c.players);
    EXPECT_EQ(ParameterText(ParameterLines(launch)), "-warp 1\n-nodes " + std::to_string(c.players) + "\n");
  }
  // A serial cable joins two computers, whatever was switched before.
  Settings settings;
  SwitchItem(settings, ItemIPX);
  SwitchItem(settings, Item4Players);
  SwitchItem(settings, ItemSerial);
  EXPECT_EQ(ChooseLaunch(settings, NetworkConnection(settings), LaunchPicks{}).players, 2);
  EXPECT_EQ(OtherComputers(settings), 1);
}

// Which value the panel asks for, item by item; an item switched off asks
// for none, and an index outside the items changes nothing.
TEST_F(Model, SwitchingSaysWhichValueToAskFor) {
  struct Case {
    int item;
    ValueEntry first, second;  // switched on, then again
  };
  const Case cases[] = {
      {ItemDoomHeretic, ValueEntry::EpisodeAndMap, ValueEntry::EpisodeAndMap},  // a game stays chosen
      {ItemDoom2, ValueEntry::Doom2Map, ValueEntry::Doom2Map},
      {ItemHexen, ValueEntry::HexenMapAndClass, ValueEntry::HexenMapAndClass},
      {ItemSkill, ValueEntry::Skill, ValueEntry::None},
      {ItemTimer, ValueEntry::Timer, ValueEntry::None},
      {ItemTurbo, ValueEntry::Turbo, ValueEntry::None},
      {ItemCall, ValueEntry::Phone, ValueEntry::Phone},
      {ItemWadlist, ValueEntry::None, ValueEntry::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ItemTable[c.item].Texto);
    Settings settings;
    EXPECT_EQ(SwitchItem(settings, c.item), c.first);
    EXPECT_EQ(SwitchItem(settings, c.item), c.second);
  }
  Settings settings;
  const Settings before = settings;
  for (int index : {-1, static_cast<int>(ItemCount), 79}) EXPECT_EQ(SwitchItem(settings, index), ValueEntry::None);
  for (int item = 0; item < ItemCount; ++item) EXPECT_EQ(FlagOf(settings, item), FlagOf(before, item)) << item;
}
