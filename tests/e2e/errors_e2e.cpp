// SPDX-License-Identifier: GPL-2.0-or-later
// A fatal error once the panel is up, as a user meets it: the session's
// choices are kept in KOB.CFG, the message names the file and the reason,
// and kob ends with status 1.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "panel_screen.h"

using e2e::DefaultSettingsFile;
using e2e::Kob;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

// The default settings with the given connection item on instead of Serial
// Cable.
std::string SettingsWith(const std::string& connection) {
  std::string text = DefaultSettingsFile;
  text.replace(text.find("SERIAL = 1"), 10, "SERIAL = 0");
  text.replace(text.find(connection + " = 0"), connection.size() + 4, connection + " = 1");
  return text;
}

struct FatalCase {
  const char* name;
  std::function<void(Kob&)> prepare;
  int downs;  // from Serial Cable down to the connection switched on
  const char* key;
  const char* message;         // row 1 after the end
  std::string settings;        // KOB.CFG afterwards
  const char* hint = nullptr;  // row 2, the line after the message; nullptr for none
};

// After a list file that cannot be opened: what it is, and where to read of it.
const char* const ListHint = "KOB.LST is your list of TCP/IP computers and WAD files: see FILES in kob(1).";

void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

class FatalErrorE2E : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalErrorE2E, KeepsTheSessionAndSaysWhy) {
  const FatalCase& c = GetParam();
  Kob kob;
  if (c.prepare) c.prepare(kob);
  kob.StartInShell(R"("$KOB"; echo "kob status $?"; read end)");
  ASSERT_TRUE(WaitForHelp(kob, SerialHelp));
  for (int i = 0; i < c.downs; ++i) kob.Keys({"Down"});
  kob.Keys({"Space"});
  ASSERT_TRUE(e2e::WaitForMarker(kob, 7, 6 + c.downs));
  kob.Keys({c.key});
  ASSERT_TRUE(kob.WaitForText("kob status"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Row(1).find(c.message), 0u) << s.Dump();
  const int statusRow = c.hint ? 3 : 2;
  if (c.hint) {
    EXPECT_EQ(s.Row(2).find(c.hint), 0u) << s.Dump();
  }
  EXPECT_EQ(s.Row(statusRow).find("kob status 1"), 0u) << s.Dump();
  EXPECT_EQ(kob.ReadFile("KOB.CFG"), c.settings);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
}

INSTANTIATE_TEST_SUITE_P(
    ErrorsE2E, FatalErrorE2E,
    ::testing::Values(FatalCase{"WadsWithoutAList", nullptr, 1, "F3",
                                "KOB Error: Couldn't read WAD data file (KOB.LST: No such file or directory)",
                                SettingsWith("MODEM"), ListHint},
                      FatalCase{"HostsWithoutAList", nullptr, 3, "F2",
                                "KOB Error: Couldn't read HOST data file (KOB.LST: No such file or directory)",
                                SettingsWith("TCP"), ListHint},
                      FatalCase{"ListThatIsADirectory",
                                [](Kob& kob) { std::filesystem::create_directory(kob.Dir() + "/kob.lst"); }, 2, "F3",
                                "KOB Error: Couldn't read WAD data file (kob.lst: Is a directory)", SettingsWith("IPX"),
                                ListHint},
                      FatalCase{"ResponseFileThatCannotBeCreated",
                                [](Kob& kob) { std::filesystem::create_directory(kob.Dir() + "/KOB.TMP"); }, 2, "F2",
                                "KOB Error: Couldn't open KOBLAN.bat file (KOB.TMP: Is a directory)",
                                SettingsWith("IPX")},
                      // A write-protected KOB.CFG is left alone, as after Esc.
                      FatalCase{"WriteProtectedSettings",
                                [](Kob& kob) {
                                  kob.WriteFile("KOB.CFG", "SERIAL = 1\r\n");
                                  chmod((kob.Dir() + "/KOB.CFG").c_str(), 0444);
                                },
                                1, "F3", "KOB Error: Couldn't read WAD data file (KOB.LST: No such file or directory)",
                                "SERIAL = 1\r\n", ListHint}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What was typed comes back in the error in its safe form: a UTF-8 letter
// stays in a UTF-8 locale, a C1 control (CSI) never reaches the terminal.
TEST(ErrorsE2E, AnOptionsErrorQuotesWhatWasTypedInItsSafeForm) {
  for (const char* lang : {"LANG=C.UTF-8", "LANG=C"}) {
    SCOPED_TRACE(lang);
    Kob kob;
    kob.env.push_back(lang);
    const e2e::RunResult run =
        kob.RunWithoutTerminal({"--ma\xC3\xB1"
                                "ana\xC2\x9B"
                                "2J"});
    EXPECT_EQ(run.status, 2);
    const std::string first = run.err.substr(0, run.err.find('\n'));
    const std::string shown = std::string(lang) == "LANG=C" ? "--ma??ana??2J"
                                                            : "--ma\xC3\xB1"
                                                              "ana?2J";
    EXPECT_NE(first.find(shown), std::string::npos) << first;
    EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(kob.Files(), std::vector<std::string>{});
  }
}

}  // namespace
