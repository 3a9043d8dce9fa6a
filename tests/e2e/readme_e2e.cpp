// SPDX-License-Identifier: GPL-2.0-or-later
// The README shows the panel of a first start as a text picture. This test
// draws that panel with the real program and compares it with the picture,
// so a change to the screen fails until the README shows it.
#include <fstream>
#include <sstream>

#include "harness.h"

using e2e::Kob;
using e2e::Screen;

namespace {

// The picture stands in the first ```text block after this line.
const std::string PictureMark = "<!-- The first start, as drawn by kob (checked by a test) -->";

// The rows of the picture in the README; empty when it has none.
std::vector<std::string> ReadmePicture() {
  std::ifstream readme(KOB_E2E_DIR "/../../README.md");
  std::vector<std::string> rows;
  bool marked = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (!marked) {
      marked = line == PictureMark;
    } else if (!inBlock) {
      inBlock = line == "```text";
    } else if (line == "```") {
      return rows;
    } else {
      rows.push_back(line);
    }
  }
  return {};
}

std::string WithoutTrailingBlanks(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace

TEST(ReadmeE2E, ThePictureIsTheScreenOfAFirstStart) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(
      [](const Screen& s) { return s.At(75, 23).ch == "\u255D" && s.Row(24).find("KOB.CFG not found") == 0; },
      "the panel of a first start"));
  const Screen screen = kob.Capture();
  std::vector<std::string> drawn;
  std::string block = "```text\n";
  for (int y = 1; y <= screen.height; ++y) {
    drawn.push_back(WithoutTrailingBlanks(screen.Row(y)));
    block += drawn.back() + "\n";
  }
  block += "```\n";
  EXPECT_EQ(ReadmePicture(), drawn) << "The README's picture (after the line " << PictureMark
                                    << ") differs from the screen; the screen is:\n"
                                    << block;
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
}
