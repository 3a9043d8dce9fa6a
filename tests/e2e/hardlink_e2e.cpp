// SPDX-License-Identifier: GPL-2.0-or-later
// A hard link that another user planted in their game directory, as root's
// kob meets it there: the file it leads to is never cut or written, the
// launch ends with the message of a file that cannot be opened; root's own
// file with two names in root's own directory is written as any other.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "harness.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

constexpr uid_t Nobody = 65534;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LinkCase {
  const char* name;
  const char* linkedAs;  // the launch file planted as a name of root's file
  bool nobodysDirectory;
  const char* message;  // row 1 after the end; null when the launch succeeds
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class PlantedHardLinkE2E : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedHardLinkE2E, RootsFileIsWrittenOnlyFromRootsOwnDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the game directory to another user";
  const LinkCase& c = GetParam();
  char pattern[] = "/tmp/kob-roots-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::unique_ptr<char, void (*)(char*)> removed(pattern, [](char* dir) { std::filesystem::remove_all(dir); });
  const std::string roots = std::string(pattern) + "/file";
  std::ofstream(roots, std::ios::binary) << "precious\r\n";
  chmod(roots.c_str(), 0644);

  Kob kob;
  // The kernel lets root make the link whatever fs.protected_hardlinks says,
  // as it lets anyone when that is 0.
  ASSERT_EQ(link(roots.c_str(), (kob.Dir() + "/" + c.linkedAs).c_str()), 0) << strerror(errno);
  if (c.nobodysDirectory) {
    ASSERT_EQ(chown(kob.Dir().c_str(), Nobody, Nobody), 0);
  }
  kob.StartInShell(R"("$KOB"; echo "kob status $?"; read end)");
  if (std::string(c.linkedAs) != "KOBLAN.BAT") {  // that one is emptied at the start
    ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
    kob.Keys({"F1"});
  }
  ASSERT_TRUE(kob.WaitForText("kob status"));
  Screen s = kob.Capture();
  if (c.message) {
    EXPECT_EQ(s.Row(1).find(c.message), 0u) << s.Dump();
    EXPECT_EQ(s.Row(2).find("kob status 1"), 0u) << s.Dump();
    EXPECT_EQ(Contents(roots), "precious\r\n");
  } else {
    EXPECT_TRUE(s.Contains("kob status 0")) << s.Dump();
    EXPECT_EQ(Contents(roots), "-warp 1\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    HardLinkE2E, PlantedHardLinkE2E,
    ::testing::Values(LinkCase{"BatchFileInNobodysDirectory", "KOBLAN.BAT", true,
                               "KOB Error: Couldn't open KOBLAN.bat file (KOBLAN.BAT: Operation not permitted)"},
                      LinkCase{"ResponseFileInNobodysDirectory", "KOB.TMP", true,
                               "KOB Error: Couldn't open KOBLAN.bat file (KOB.TMP: Operation not permitted)"},
                      LinkCase{"ResponseFileInRootsOwnDirectory", "KOB.TMP", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
