// SPDX-License-Identifier: GPL-2.0-or-later
// The console on real terminals of other shapes and kinds: 80x24 and smaller
// windows, the keys tmux, screen and xterm send, line drawing without UTF-8,
// and the terminal given back when a signal ends the program.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "harness.h"
#include "panel_screen.h"

using e2e::HelpRow;
using e2e::Kob;
using e2e::Screen;
using e2e::SerialHelp;

namespace {

const std::string NoSettingsMessage = "KOB.CFG not found. Using default values.";
const std::string Notice = "KOB needs a terminal of at least 80x24; please enlarge the window, or press Esc to leave.";

const std::string Wads =
    "_WADSTART\r\n"
    "Castle CASTLE.WAD\r\n"
    "Station C:\\WADS\\STATION.WAD\r\n"
    "_END\r\n";

// Where a row of KOB's 80x25 screen stands in the pane: an 80x24 pane leaves
// out row 1, which is blank under the panel.
struct Layout {
  int height;
  int Y(int row) const { return height == 24 ? row - 1 : row; }
};

::testing::AssertionResult WaitForHelp(const Kob& kob, Layout at, const std::string& message) {
  return kob.WaitFor([&](const Screen& s) { return s.Text(6, at.Y(22), 69) == HelpRow(message); },
                     "help line \"" + message + "\"");
}

::testing::AssertionResult WaitForMarker(const Kob& kob, Layout at, int x, int row) {
  return kob.WaitFor([=](const Screen& s) { return s.Text(x, at.Y(row), 3) == "(*)"; },
                     "(*) at " + std::to_string(x) + "," + std::to_string(row));
}

// The panel of a first start, whole: frame, title, items, key line, help
// line, shadow and the message of the settings file beneath it.
::testing::AssertionResult WaitForWholePanel(const Kob& kob, Layout at) {
  return kob.WaitFor(
      [&](const Screen& s) {
        return s.At(5, at.Y(2)).ch == "\u2554" && s.At(75, at.Y(2)).ch == "\u2557" &&
               s.At(5, at.Y(23)).ch == "\u255A" && s.At(75, at.Y(23)).ch == "\u255D" &&
               s.Row(at.Y(3)).find("KOB V 1.1g") != std::string::npos && s.Text(7, at.Y(6), 16) == "(*) Serial Cable" &&
               s.Row(at.Y(21)).find("F1: Launch Single Player") != std::string::npos &&
               s.Text(6, at.Y(22), 69) == HelpRow(SerialHelp) && s.Row(at.Y(24)).find(NoSettingsMessage) == 0;
      },
      "the whole panel");
}

std::map<std::string, std::string> Written(const Kob& kob) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kob.Files()) files[name] = kob.ReadFile(name);
  return files;
}

// A whole session: move, toggle, a typed value, the class picker, the WAD
// picker of F3, and F1. Returns the files it left.
std::map<std::string, std::string> FullSession(int height) {
  Layout at{height};
  Kob kob;
  kob.startHeight = height;
  kob.WriteFile("KOB.LST", Wads);
  kob.Start();
  EXPECT_TRUE(WaitForWholePanel(kob, at));
  kob.Keys({"Down", "Down"});
  EXPECT_TRUE(WaitForHelp(kob, at, "Enables you to play across an IPX Network"));
  kob.Keys({"Space"});
  EXPECT_TRUE(WaitForMarker(kob, at, 7, 8));
  kob.Keys({"Down", "Down", "Down", "Down", "Right"});
  EXPECT_TRUE(WaitForHelp(kob, at, "Play with HEXEN"));
  kob.Keys({"Space"});
  kob.Type("4");
  kob.Keys({"Enter"});
  EXPECT_TRUE(kob.WaitForText("Select the class you want. ESC to finish"));
  kob.Keys({"Down", "Space"});
  EXPECT_TRUE(WaitForMarker(kob, at, 22, 12));
  kob.Keys({"Escape"});
  EXPECT_TRUE(kob.WaitFor([&](const Screen& s) { return s.Text(27, at.Y(15), 25) == "(*) Hexen Map 4  / Cleric"; },
                          "the map and class"));
  kob.Keys({"F3"});
  EXPECT_TRUE(kob.WaitForText("Select the WADS you want. ESC to finish"));
  kob.Keys({"Down", "Space"});
  EXPECT_TRUE(WaitForMarker(kob, at, 22, 12));
  Screen picker = kob.Capture();
  EXPECT_TRUE(picker.Contains("Toggle option with SPACE")) << picker.Dump();
  kob.Keys({"Escape"});
  EXPECT_TRUE(kob.WaitFor([](const Screen& s) { return !s.Contains("Select the WADS"); }, "picker gone"));
  kob.Keys({"F1"});
  EXPECT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  return Written(kob);
}

}  // namespace

TEST(TerminalE2E, An80x24TerminalShowsTheWholePanelAndTheStartMessage) {
  Kob kob;
  kob.startHeight = 24;
  kob.Start();
  ASSERT_TRUE(WaitForWholePanel(kob, {24}));
  // The shadow on the message row is there too.
  EXPECT_EQ(kob.Capture().At(76, 23).fg, e2e::Palette(8));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
}

TEST(TerminalE2E, AFullSessionAt80x24WritesWhatItWritesAt80x25) {
  std::map<std::string, std::string> tall = FullSession(25);
  std::map<std::string, std::string> short24 = FullSession(24);
  ASSERT_EQ(tall.count("KOB.TMP"), 1u);
  EXPECT_EQ(tall["KOBLAN.BAT"], "HEXEN @KOB.TMP\r\n");
  EXPECT_EQ(tall["KOB.TMP"], "-warp 4\r\n-class 1\r\n");
  EXPECT_NE(tall["KOB.CFG"].find("HEXEN_CLASS = 1\r\n1 -1 "), std::string::npos) << tall["KOB.CFG"];
  EXPECT_EQ(short24, tall);
}

// Teletype output on 24 rows follows the cursor: the arguments of verbose
// mode at the top, the launch texts as they scroll at the bottom, with the
// tab after KOB.TMP taken to column 17.
TEST(TerminalE2E, VerboseOutputAt80x24) {
  Kob kob;
  kob.startHeight = 24;
  kob.Start({"-verbose", "x"});
  ASSERT_TRUE(kob.WaitForRow(1, "-> -verbose <--> x <-"));
  kob.Keys({"Space"});
  ASSERT_TRUE(WaitForWholePanel(kob, {24}));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.Row(24).rfind("-verbose x ", 0) == 0; }, "the last argument"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Row(22).find(" KOB.TMP        :"), 0u) << s.Dump();
  EXPECT_EQ(s.Row(23).find("-warp 1"), 0u) << s.Dump();
  EXPECT_EQ(s.Row(18).find(" KOBLAN.BAT :"), 0u) << s.Dump();
  EXPECT_EQ(s.Row(17).find("    \u255A\u2550"), 0u) << s.Dump();
  kob.Keys({"Space"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
}

// Below 80x24 the notice, broken between words to the width there is; keys
// but Esc are not taken, and Esc leaves as on the panel.
TEST(TerminalE2E, TooSmallNoticeFitsItsWidthAndEscLeaves) {
  Kob kob;
  kob.startWidth = 40;
  kob.startHeight = 10;
  kob.Start();
  ASSERT_TRUE(kob.WaitForRow(1, "KOB needs"));
  ASSERT_TRUE(kob.WaitForText("leave."));
  Screen s = kob.Capture();
  std::string joined;
  for (int y = 1; y <= s.height; ++y) {
    std::string row = s.Row(y);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_LE(row.size(), 40u);
    if (!row.empty()) joined += (joined.empty() ? "" : " ") + row;
  }
  EXPECT_EQ(joined, Notice) << s.Dump();
  kob.Keys({"F1", "Space"});
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_FALSE(kob.Exists("KOB.TMP"));
  EXPECT_NE(kob.ReadFile("KOB.CFG").find("SERIAL = 1\r\n"), std::string::npos);
}

TEST(TerminalE2E, ResizingFromTooSmallTo80x24BringsThePanelBack) {
  Kob kob;
  kob.startWidth = 40;
  kob.startHeight = 10;
  kob.Start();
  ASSERT_TRUE(kob.WaitForText("leave."));
  kob.Resize(80, 24);
  ASSERT_TRUE(WaitForWholePanel(kob, {24}));
  EXPECT_FALSE(kob.Capture().Contains("KOB needs"));
  kob.Keys({"Down", "Space"});
  ASSERT_TRUE(WaitForMarker(kob, {24}, 7, 7));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_NE(kob.ReadFile("KOB.CFG").find("MODEM = 1\r\n"), std::string::npos);
}

class KeysE2E : public ::testing::TestWithParam<const char*> {};

// The keypad (in application mode: tmux's and screen's descriptions do not
// name its keys), Alt-combinations and a typed NUL are keys of the panel or
// nothing, never Esc; Esc alone still leaves.
TEST_P(KeysE2E, KeypadAltAndNulAreNotEsc) {
  Layout at{25};
  Kob kob;
  kob.env = {std::string("TERM=") + GetParam()};
  kob.Start();
  ASSERT_TRUE(WaitForHelp(kob, at, SerialHelp));
  kob.Keys({"Down"});
  ASSERT_TRUE(WaitForHelp(kob, at, "Enables you to play across a Modem"));
  kob.Keys({"KPEnter"});
  ASSERT_TRUE(WaitForMarker(kob, at, 7, 7));
  // None of these may leave, launch or toggle; Down then shows they were read.
  kob.Keys({"KP5", "M-x", "M-X", "KP*", "C-Space", "\\;"});
  kob.Keys({"Down"});
  ASSERT_TRUE(WaitForHelp(kob, at, "Enables you to play across an IPX Network"));
  EXPECT_FALSE(kob.Exited());
  Screen s = kob.Capture();
  EXPECT_EQ(s.Text(7, 7, 3), "(*)") << s.Dump();
  EXPECT_EQ(s.Text(7, 6, 3), "( )") << s.Dump();
  EXPECT_FALSE(kob.Exists("KOB.TMP"));
  // Keypad digits are digits in a value field.
  kob.Keys({"Down", "Down", "Down", "Down", "Right"});
  ASSERT_TRUE(WaitForHelp(kob, at, "Play with HEXEN"));
  kob.Keys({"Space", "KP1", "KP2", "KPEnter"});
  ASSERT_TRUE(kob.WaitForText("Select the class you want. ESC to finish"));
  kob.Keys({"Space", "Escape"});
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.Text(27, 15, 16) == "(*) Hexen Map 12"; }, "map 12"));
  // A NUL before Esc does not swallow it.
  kob.Keys({"C-Space", "Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  std::string settings = kob.ReadFile("KOB.CFG");
  EXPECT_NE(settings.find("MODEM = 1\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("H_LEVEL = 12\r\n"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(TerminalE2E, KeysE2E, ::testing::Values("tmux-256color", "screen-256color", "xterm"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Without UTF-8 the frame is drawn with the terminal's line-drawing set, or
// with ASCII where the terminal has none.
TEST(TerminalE2E, FramesWithoutUtf8) {
  {
    Kob kob;
    kob.env = {"LANG=C"};
    kob.Start();
    ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.At(75, 23).ch == "\u2518"; }, "the frame"));
    Screen s = kob.Capture();
    EXPECT_EQ(s.At(5, 2).ch, "\u250C") << s.Dump();
    EXPECT_EQ(s.At(40, 2).ch, "\u2500");
    EXPECT_EQ(s.At(5, 12).ch, "\u2502");
    EXPECT_EQ(s.Text(7, 6, 16), "(*) Serial Cable");
    kob.Keys({"Escape"});
    ASSERT_TRUE(kob.WaitForExit());
  }
  Kob kob;
  std::string compile =
      "infocmp -x tmux-256color | grep -v -e acsc= -e smacs= -e rmacs= -e enacs= "
      "| sed 's/^tmux-256color|[^,]*,/kobnolines|no line drawing,/' > '" +
      kob.Dir() + "/nolines.src' && tic -x -o '" + kob.Dir() + "/terminfo' '" + kob.Dir() + "/nolines.src'";
  ASSERT_EQ(system(compile.c_str()), 0) << compile;
  kob.env = {"LANG=C", "TERM=kobnolines", "TERMINFO=" + kob.Dir() + "/terminfo"};
  kob.Start();
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.At(75, 23).ch == "+"; }, "the frame in ASCII"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.At(5, 2).ch, "+") << s.Dump();
  EXPECT_EQ(s.At(40, 2).ch, "-");
  EXPECT_EQ(s.At(5, 12).ch, "|");
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
}

// The terminal's set-up and the whole first frame reach the terminal in at
// most two writes (ncurses' output buffer holds about a screen's worth), with
// nothing read from the terminal before them: no query, no look for
// typed-ahead keys in the middle of the frame. strace tells kob's writes to
// the terminal from those that go elsewhere.
class FirstFrameE2E : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FirstFrameE2E, ReachesTheTerminalInAtMostTwoWrites) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed (Debian strace)";
  Kob kob;
  kob.env = GetParam();
  // A sanitizer build's leak check cannot work under strace (ptrace); the
  // other tests run it.
  kob.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const std::string trace = kob.Dir() + "/../trace.txt";
  kob.prefix = {"strace", "-y", "-e", "trace=read,write,poll,pselect6,select", "-e", "signal=none", "-o", trace};
  kob.Start();
  ASSERT_TRUE(
      kob.WaitFor([](const Screen& s) { return s.Row(22).find(SerialHelp) != std::string::npos; }, "the first frame"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  std::ifstream lines(trace);
  int writes = 0;
  std::string before;
  for (std::string line; std::getline(lines, line);) {
    const bool terminal = line.find("</dev/pts/") != std::string::npos;
    if (!terminal) continue;
    if (line.rfind("write(1<", 0) == 0) {
      ++writes;
      continue;
    }
    before = line;  // the first look at the terminal after the frame
    break;
  }
  EXPECT_GE(writes, 1);
  EXPECT_LE(writes, 2) << "before " << before;
  EXPECT_EQ(before.rfind("poll([{fd=0<", 0), 0u) << before;
}

INSTANTIATE_TEST_SUITE_P(TerminalE2E, FirstFrameE2E,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"TERM=xterm"},
                                           std::vector<std::string>{"TERM=xterm-256color"},
                                           std::vector<std::string>{"NO_COLOR=1"}, std::vector<std::string>{"LANG=C"}));

struct Ending {
  const char* name;
  int sig;  // sent to the program; 0: Ctrl-\ typed
  int status;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndingE2E : public ::testing::TestWithParam<Ending> {};

// A signal that ends the program gives the terminal back first: the normal
// screen, the cursor, the keypad and the modes a shell wants.
TEST_P(EndingE2E, TerminalIsRestored) {
  const Ending& ending = GetParam();
  Kob kob;
  // The shell outlives Ctrl-\ (a trap, which the program does not inherit)
  // and leaves no core file.
  kob.StartInShell(R"(trap : QUIT; ulimit -c 0; "$KOB"; echo "kob status $?"; stty -a > stty.out; )"
                   R"(printf 'type> '; read line; echo "got:$line"; read end)");
  ASSERT_TRUE(kob.WaitForText(NoSettingsMessage));
  EXPECT_EQ(kob.PaneInfo("#{alternate_on} #{cursor_flag} #{keypad_flag}"), "1 0 1");
  if (ending.sig)
    kob.Signal(ending.sig);
  else
    kob.Keys({"C-\\"});
  ASSERT_TRUE(kob.WaitForText("type> "));
  Screen s = kob.Capture();
  EXPECT_TRUE(s.Contains("kob status " + std::to_string(ending.status))) << s.Dump();
  EXPECT_FALSE(s.Contains("\u2554") || s.Contains(NoSettingsMessage)) << s.Dump();
  EXPECT_EQ(kob.PaneInfo("#{alternate_on} #{cursor_flag} #{keypad_flag}"), "0 1 0");
  std::set<std::string> modes;
  std::istringstream words(kob.ReadFile("stty.out"));
  for (std::string word; words >> word;) modes.insert(word);
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"})
    EXPECT_TRUE(modes.count(mode)) << mode << " is off:\n" << kob.ReadFile("stty.out");
  kob.Type("hello");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText("got:hello"));
  EXPECT_FALSE(kob.Exists("KOB.CFG"));
}

INSTANTIATE_TEST_SUITE_P(
    TerminalE2E, EndingE2E,
    ::testing::Values(Ending{"CtrlBackslash", 0, 128 + SIGQUIT}, Ending{"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
                      Ending{"SIGABRT", SIGABRT, 128 + SIGABRT}, Ending{"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
                      Ending{"SIGFPE", SIGFPE, 128 + SIGFPE},
                      // Every other signal whose default action ends the process.
                      Ending{"SIGPIPE", SIGPIPE, 128 + SIGPIPE}, Ending{"SIGIO", SIGIO, 128 + SIGIO},
                      Ending{"SIGPWR", SIGPWR, 128 + SIGPWR}, Ending{"SIGSTKFLT", SIGSTKFLT, 128 + SIGSTKFLT},
                      Ending{"SIGUSR1", SIGUSR1, 128 + SIGUSR1}, Ending{"SIGALRM", SIGALRM, 128 + SIGALRM},
                      Ending{"SIGRTMIN", SIGRTMIN, 128 + SIGRTMIN}, Ending{"SIGRTMAX", SIGRTMAX, 128 + SIGRTMAX}),
    [](const auto& info) { return std::string(info.param.name); });
