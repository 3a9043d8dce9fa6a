// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "files/file_fixture.h"
#include "files/wads.h"
#include "panel/pickers.h"

using S = ScriptedConsole;

namespace {

class Wads : public FileTest {
 protected:
  void SetMarks(std::vector<int16_t> marks) {
    for (int i = 0; i < WadMarks; ++i) settings._Wads[i] = i < static_cast<int>(marks.size()) ? marks[i] : 0;
  }
  std::vector<int16_t> Marks() {
    std::vector<int16_t> marks;
    for (int i = 0; i < WadMarks && settings._Wads[i] != -1; ++i) marks.push_back(settings._Wads[i]);
    return marks;
  }
  static std::string Line(const int16_t* marks) {
    std::string line = "-warp 1\n";
    EXPECT_EQ(AddWads(marks, line), 0);
    return line;
  }
};

// Three entries, the middle one with a name that a shell would not like.
const char* const ThreeWads =
    "_WADSTART\r\nCastle CASTLE.WAD\r\nStation C:\\WADS\\STATION.WAD\r\nOdd 100%.WAD\r\n_END\r\n";

}  // namespace

TEST_F(Wads, FileLineNamesTheMarkedRows) {
  Put("KOB.LST", ThreeWads);
  struct Case {
    std::vector<int16_t> marks;
    const char* line;
  } cases[] = {
      {{0, 1, -1}, "-warp 1\n-file CASTLE.WAD C:\\WADS\\STATION.WAD \n"},
      {{-1}, "-warp 1\n-file \n"},
      {{2, -1, 0}, "-warp 1\n-file 100%.WAD \n"},  // nothing after the -1 counts
      // Marks naming no entry (the list got shorter, KOB.CFG was edited) and
      // repeated marks are skipped: no stale or repeated names.
      {{1, 3, 5, 63, 64, 200, -7, 1, 0, -1}, "-warp 1\n-file C:\\WADS\\STATION.WAD CASTLE.WAD \n"},
  };
  for (const Case& c : cases) {
    int16_t marks[WadMarks] = {};
    std::copy(c.marks.begin(), c.marks.end(), marks);
    EXPECT_EQ(Line(marks), c.line);
  }
}

TEST_F(Wads, MarksWithoutEndStopAtSixtyFour) {
  Put("KOB.LST", ThreeWads);
  // The element after the array would name row 0 if it were read.
  struct {
    int16_t marks[WadMarks];
    int16_t after[2];
  } block;
  for (int16_t& m : block.marks) m = 1;
  block.after[0] = 0;
  block.after[1] = -1;
  EXPECT_EQ(Line(block.marks), "-warp 1\n-file C:\\WADS\\STATION.WAD \n");
}

TEST_F(Wads, SelectShowsLabelsAndStoresAscendingMarks) {
  Put("KOB.LST", ClubList);
  // Entries switched on in the order Station, Castle come back ascending.
  SetMarks({-1});
  con.Keys({KeyDown, KeySpace, KeyUp, KeySpace});
  con.Keys({KeyEsc});
  EXPECT_EQ(SelectWads(settings), 0);
  EXPECT_EQ(Marks(), (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(settings._Wads[2], -1);
  int16_t marks[WadMarks];
  memcpy(marks, settings._Wads, sizeof marks);
  EXPECT_EQ(Line(marks), "-warp 1\n-file CASTLE.WAD C:\\WADS\\STATION.WAD \n");
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(S::Row(y), std::string(80, ' ')) << y;  // screen back
}

TEST_F(Wads, SelectStartsWithTheSavedMarks) {
  Put("KOB.LST", ClubList);
  // Unordered, with a mark that names no entry: Esc at once gives the shown
  // ones in order. The picker is up while the script runs dry.
  SetMarks({1, 9, 0, -1});
  con.Keys({KeyEsc});
  EXPECT_EQ(SelectWads(settings), 0);
  EXPECT_EQ(Marks(), (std::vector<int16_t>{0, 1}));

  // Both switched on at the start; the labels are shown, not the file names.
  EXPECT_THROW(SelectWads(settings), ScriptExhausted);
  EXPECT_EQ(S::Row(12).substr(3, 36), "(*) Castle        (*) Station       ");
  EXPECT_EQ(S::Row(12).find("WAD"), std::string::npos);
}

TEST_F(Wads, EmptySectionLeavesTheMarksAlone) {
  Put("KOB.LST", "_START alpha 1 2 3 4 5 _END\r\n");
  SetMarks({4, 7, -1});
  EXPECT_EQ(SelectWads(settings), 0);  // no key is read
  EXPECT_EQ(Marks(), (std::vector<int16_t>{4, 7}));
  EXPECT_EQ(S::Row(12), std::string(80, ' '));
}

TEST_F(Wads, MissingListEndsTheProgram) {
  con.dumpOnClose = true;
  EXPECT_EXIT(SelectWads(settings), ::testing::ExitedWithCode(1), "01\\|KOB Error: Couldn't read WAD data file");
  int16_t marks[WadMarks] = {-1};
  std::string line;
  EXPECT_EXIT(AddWads(marks, line), ::testing::ExitedWithCode(1), "KOB Error: Couldn't read WAD data file");
}
