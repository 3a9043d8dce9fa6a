// SPDX-License-Identifier: GPL-2.0-or-later
// DOS names: the existing entry in any case is the file meant.
#include "files/dosname.h"

#include "files/file_fixture.h"

namespace {

class DosNames : public FileTest {};

}  // namespace

TEST_F(DosNames, ExistingNameInAnyCaseIsTheOneUsed) {
  EXPECT_EQ(DosName("KOB.CFG"), "KOB.CFG");  // none yet: the name as written
  Put("kob.cfg", "x");
  EXPECT_EQ(DosName("KOB.CFG"), "kob.cfg");
  Put("KOB.CFG", "y");
  EXPECT_EQ(DosName("KOB.CFG"), "KOB.CFG");  // the exact spelling wins
  std::filesystem::create_directory("Kob.Lst");
  EXPECT_EQ(DosName("KOB.LST"), "Kob.Lst");
  EXPECT_FALSE(IsDosFile("Kob.Lst"));
  EXPECT_TRUE(IsDosFile("kob.cfg"));
  EXPECT_FALSE(IsDosFile("KOBLAN.BAT"));
}
