// SPDX-License-Identifier: GPL-2.0-or-later
// The fetch's question and bar on the scripted console.
#include "panel/fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "support/scripted.h"

using namespace conio;

namespace {

// The whole screen as text, one line per row.
std::string Screen() {
  std::string text;
  // Console rows count from 1. The line feed between rows keeps a search from matching text that
  // runs from one row into the next.
  for (int y = 1; y <= ScreenHeight; ++y) text += ScriptedConsole::Row(y) + "\n";
  return text;
}

bool Shows(const std::string& text) { return Screen().find(text) != std::string::npos; }

}  // namespace

// Rates use steps of 1000, not 1024, with one decimal: 12500 gives 12.5 KB/s. Durations show hours
// once needed: 3723 = 3600 + 2 * 60 + 3 gives 1:02:03.
TEST(FetchWindows, NumbersAsTheyAreShown) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(1073741824), "1,073,741,824");
  EXPECT_EQ(RateText(850), "850 bytes/s");
  EXPECT_EQ(RateText(12500), "12.5 KB/s");
  EXPECT_EQ(RateText(1.25e6), "1.2 MB/s");
  EXPECT_EQ(DurationText(7), "0:07");
  EXPECT_EQ(DurationText(750), "12:30");
  EXPECT_EQ(DurationText(3723), "1:02:03");
}

TEST(FetchWindows, TheQuestionShowsTheFilesAndTakesItsKeys) {
  const std::vector<OfferedFile> files = {{"CASTLE.WAD", 1234567}, {"STATION.WAD", 4000}};
  struct Case {
    int key;
    bool yes;
  } cases[] = {{KeyEnter, true}, {'y', true}, {'Y', true}, {KeyEsc, false}, {'n', false}, {'N', false}};
  for (const Case& c : cases) {
    ScriptedConsole con;
    // Other keys are no answer.
    con.Keys({'x', KeyF1, c.key});
    EXPECT_EQ(AskToFetch("alpha", files), c.yes) << c.key;
    // Proves that 'x' and F1 were read and passed over, and that the third key gave the answer.
    EXPECT_EQ(con.KeysLeft(), 0u);
    // The window is gone, the screen as it was.
    EXPECT_FALSE(Shows("CASTLE.WAD"));
  }
  // What it showed, read while it waited for its key.
  struct Peek : ScriptedConsole {
    // The window is gone once AskToFetch returns, so its text has to be captured while the key is
    // being read.
    int ReadKey(const ScreenModel& screen) override {
      shown = Screen();
      return ScriptedConsole::ReadKey(screen);
    }
    std::string shown;
  } peek;
  peek.Keys({KeyEsc});
  std::vector<OfferedFile> many;
  // Fourteen files overflow the list: MAP0 to MAP8 are named, the other five are summed up, and
  // the total still covers all 14 * 1000 bytes.
  for (int i = 0; i < 14; ++i) many.push_back({"MAP" + std::to_string(i) + ".WAD", 1000});
  EXPECT_FALSE(AskToFetch("a-very-long-computer-name-of-the-host", many));
  for (const char* text : {"a-very-long-computer-...'s game needs these files:", "MAP0.WAD", "MAP8.WAD",
                           "and 5 more files", "In all", "14,000 bytes", "ENTER or Y: fetch    ESC or N: do not"})
    EXPECT_NE(peek.shown.find(text), std::string::npos) << text << "\n" << peek.shown;
  EXPECT_EQ(peek.shown.find("MAP9.WAD"), std::string::npos);
  // The host name is cut to 21 characters plus "...", so its next letters must not appear.
  EXPECT_EQ(peek.shown.find("a-very-long-computer-name"), std::string::npos);
}

TEST(FetchWindows, TheBarShowsTheFetchAndEscStopsIt) {
  ScriptedConsole con;
  {
    FetchBar bar("alpha");
    con.Keys({'x'});
    // Show returns true to go on; 'x' does not stop it. Half of the bytes done means 50% and 25 of
    // the bar's 50 cells filled.
    EXPECT_TRUE(bar.Show("CASTLE.WAD", 1, 2, 512 * 1024, 1024 * 1024));
    for (const char* text : {"WAD files from alpha", "Fetching CASTLE.WAD (file 1 of 2)", " 50%",
                             "524,288 of 1,048,576 bytes", "/s", "left", "ESC stops the fetch"})
      EXPECT_TRUE(Shows(text)) << text << "\n" << Screen();
    const std::string bar50 = std::string(25, '\xDB') + std::string(25, '\xB0');
    EXPECT_TRUE(Shows(bar50));
    con.Keys({KeyEsc});
    EXPECT_FALSE(bar.Show("STATION.WAD", 2, 2, 0, 4000));
    EXPECT_TRUE(Shows("Fetching STATION.WAD (file 2 of 2)"));
    EXPECT_FALSE(Shows("CASTLE.WAD"));
    con.Keys({3});  // Ctrl-C as a key
    // A stop key gives false even when all bytes are there.
    EXPECT_FALSE(bar.Show("STATION.WAD", 2, 2, 4000, 4000));
    EXPECT_TRUE(Shows("100%"));
  }
  // The inner scope ended the bar's life, and with it the window.
  EXPECT_FALSE(Shows("Fetching"));
}

TEST(FetchWindows, TheWatchEndsWithTheFetchOrAtEsc) {
  ScriptedConsole con;
  int asked = 0;
  // Stands in for a running fetch: it reports progress and returns true while there is more to
  // come.
  const auto going = [&](uint64_t& done, uint64_t& total) {
    done = 100;
    total = 400;
    return ++asked < 3;  // the fetch ends at the third look
  };
  con.Keys({'x', 'x'});
  EXPECT_TRUE(WatchFetch("alpha", "CASTLE.WAD", 1, 1, going));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(Shows("CASTLE.WAD"));  // the bar is gone
  asked = 0;
  con.Keys({KeyEsc});
  // False tells a stop by the user from a fetch that ended by itself; a single look was enough
  // here.
  EXPECT_FALSE(WatchFetch("alpha", "CASTLE.WAD", 1, 1, going));
  EXPECT_EQ(asked, 1);
}
