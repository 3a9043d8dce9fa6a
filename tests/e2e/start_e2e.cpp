// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up and shutdown of the real program in a real terminal: the first
// run, the frame on the screen, verbose mode, the fatal error path, the
// terminal left usable, and no terminal at all.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "panel_screen.h"

using e2e::DefaultSettingsFile;
using e2e::Kob;
using e2e::Palette;
using e2e::Screen;

namespace {

constexpr int Black = 0, Red = 4, LightGrey = 7, DarkGrey = 8, White = 15;

const std::string NoSettingsMessage = "KOB.CFG not found. Using default values.";

// The panel of a first run is fully drawn: the frame's last corner is there,
// and so is the message that scrolled up to row 24 beneath it.
bool PanelShown(const Screen& s) {
  return s.At(5, 2).ch == "\u2554" && s.At(75, 23).ch == "\u255D" && s.Row(24).find(NoSettingsMessage) == 0;
}

// Runs the program after the shell's own commands and then asks for a line,
// so a test can see that the terminal works again.
const std::string ShellAround =
    R"("$KOB"; echo "kob status $?"; stty -a > stty.out; printf 'type> '; read line; echo "got:$line"; read end)";

// The modes stty reports, one word each ("echo", "-icanon" ...).
std::set<std::string> SttyModes(const std::string& report) {
  std::set<std::string> modes;
  std::istringstream words(report);
  for (std::string word; words >> word;) {
    if (!word.empty() && word.back() == ';') word.pop_back();
    modes.insert(word);
  }
  return modes;
}

// The terminal is as a shell wants it: line editing, echo, signals, CR to LF
// on input, output processing.
void ExpectTerminalUsable(Kob& kob) {
  ASSERT_TRUE(kob.WaitForText("type> "));
  std::set<std::string> modes = SttyModes(kob.ReadFile("stty.out"));
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    EXPECT_TRUE(modes.count(mode)) << mode << " is off:\n" << kob.ReadFile("stty.out");
  }
  kob.Type("hello");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText("got:hello"));
  EXPECT_TRUE(kob.Capture().Contains("type> hello"));  // typed keys are echoed again
}

TEST(StartE2E, FirstRunLeftWithEscWritesTheDefaultSettings) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOB.CFG"), DefaultSettingsFile);
  EXPECT_TRUE(kob.Exists("KOBLAN.BAT"));
  EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
  EXPECT_EQ(kob.Files(), (std::vector<std::string>{"KOB.CFG", "KOBLAN.BAT"}));
}

TEST(StartE2E, FrameIsWhiteDoubleLineOnRedWithADarkGreyShadow) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  Screen s = kob.Capture();
  auto expectFrame = [&](int x, int y, const char* ch) {
    EXPECT_EQ(s.At(x, y).ch, ch) << "at " << x << "," << y;
    EXPECT_EQ(s.At(x, y).fg, Palette(White)) << "at " << x << "," << y;
    EXPECT_EQ(s.At(x, y).bg, Palette(Red)) << "at " << x << "," << y;
  };
  expectFrame(5, 2, "\u2554");
  expectFrame(75, 2, "\u2557");
  expectFrame(75, 23, "\u255D");
  expectFrame(5, 23, "\u255A");
  for (int x = 6; x <= 74; ++x) {
    expectFrame(x, 2, "\u2550");
    expectFrame(x, 23, "\u2550");
  }
  for (int y = 3; y <= 22; ++y) {
    expectFrame(5, y, "\u2551");
    expectFrame(75, y, "\u2551");
  }

  // The shadow darkens what lies beneath it (here blanks and the message on
  // row 24) to dark grey on black. A blank shows no foreground: only its
  // black is checked.
  auto expectShadow = [&](int x, int y) {
    if (s.At(x, y).ch != " ") {
      EXPECT_EQ(s.At(x, y).fg, Palette(DarkGrey)) << "at " << x << "," << y;
    }
    EXPECT_EQ(s.At(x, y).bg, Palette(Black)) << "at " << x << "," << y;
  };
  for (int x = 6; x <= 76; ++x) expectShadow(x, 24);
  for (int y = 3; y <= 24; ++y) expectShadow(76, y);
  EXPECT_EQ(s.Text(6, 24, 5), "FG no");
  for (auto [x, y] : {std::pair{5, 24}, {76, 2}, {77, 12}, {40, 25}}) {
    EXPECT_EQ(s.At(x, y).fg, Palette(LightGrey)) << "at " << x << "," << y;
    EXPECT_EQ(s.At(x, y).bg, Palette(Black)) << "at " << x << "," << y;
  }
  EXPECT_FALSE(s.At(5, 2).bold || s.At(5, 2).blink || s.At(5, 2).reverse);
}

TEST(StartE2E, VerboseShowsTheArgumentsAndWaitsForAKey) {
  Kob kob;
  kob.Start({"-verbose", "x"});
  ASSERT_TRUE(kob.WaitForRow(1, "-> -verbose <--> x <-"));
  EXPECT_EQ(kob.Capture().Row(1).find("-> -verbose <--> x <-"), 0u);
  EXPECT_FALSE(kob.Exists("KOBLAN.BAT"));  // start-up has not begun
  kob.Keys({"Space"});
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel after the key"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
}

TEST(StartE2E, BatchFileThatCannotBeWrittenEndsWithTheErrorAfterTheTerminalIsBack) {
  Kob kob;
  std::filesystem::create_directory(kob.Dir() + "/KOBLAN.BAT");
  kob.StartInShell(ShellAround);
  ASSERT_TRUE(kob.WaitForText("kob status"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Row(1).find("KOB Error: Couldn't open KOBLAN.bat file"), 0u) << s.Dump();
  EXPECT_EQ(s.Row(2).find("kob status 1"), 0u) << s.Dump();
  EXPECT_FALSE(kob.Exists("KOB.CFG"));
  ExpectTerminalUsable(kob);
}

struct Leaving {
  const char* name;
  int sig;  // 0: the Esc key
  const char* status;
  bool settingsSaved;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class LeavingE2E : public ::testing::TestWithParam<Leaving> {};

TEST_P(LeavingE2E, TerminalIsUsableAfterwards) {
  const Leaving& leaving = GetParam();
  Kob kob;
  kob.StartInShell(ShellAround);
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  if (leaving.sig)
    kob.Signal(leaving.sig);
  else
    kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForText("kob status"));
  Screen s = kob.Capture();
  EXPECT_TRUE(s.Contains(std::string("kob status ") + leaving.status)) << s.Dump();
  // The alternate screen is left: the panel and its message are gone.
  EXPECT_FALSE(s.Contains("\u2554") || s.Contains(NoSettingsMessage)) << s.Dump();
  EXPECT_EQ(kob.Exists("KOB.CFG"), leaving.settingsSaved);
  ExpectTerminalUsable(kob);
}

INSTANTIATE_TEST_SUITE_P(StartE2E, LeavingE2E,
                         ::testing::Values(Leaving{"Esc", 0, "0", true}, Leaving{"SIGTERM", SIGTERM, "143", false},
                                           Leaving{"SIGINT", SIGINT, "130", false},
                                           Leaving{"SIGHUP", SIGHUP, "129", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartE2E, CtrlCEndsTheProgramThroughSigint) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  kob.Keys({"C-c"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitSignal(), SIGINT);
  EXPECT_FALSE(kob.Exists("KOB.CFG"));
}

// A window closed under the panel: every read fails at once, and no SIGHUP
// reaches the program while the shell that started it waits. It must end
// like a hang-up, not spin on the dead terminal.
TEST(StartE2E, TerminalTakenAwayEndsTheProgram) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  kob.CloseTerminal();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!kob.Exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(kob.Exited());
  EXPECT_EQ(kob.ExitSignal(), SIGHUP);
  EXPECT_FALSE(kob.Exists("KOB.CFG"));
}

TEST(StartE2E, WithoutATerminalOneLineOnStderrAndStatusOne) {
  Kob kob;
  e2e::RunResult run = kob.RunWithoutTerminal();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(kob.Files().empty());
}

struct UnusableTerminal {
  const char* name;
  const char* env;  // for the program; a bare name unsets the variable
  const char* redirect;
};

void PrintTo(const UnusableTerminal& terminal, std::ostream* out) { *out << terminal.name; }

class UnusableTerminalE2E : public ::testing::TestWithParam<UnusableTerminal> {};

TEST_P(UnusableTerminalE2E, OneLineOnStderrStatusOneNoFileTouched) {
  const UnusableTerminal& terminal = GetParam();
  Kob kob;
  kob.env = {terminal.env};
  kob.StartInShell(std::string(R"("$KOB" 2> err.txt )") + terminal.redirect + R"(; echo "kob status $?"; read end)");
  ASSERT_TRUE(kob.WaitForText("kob status"));
  EXPECT_TRUE(kob.Capture().Contains("kob status 1"));
  std::string err = kob.ReadFile("err.txt");
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  std::vector<std::string> expected = {"err.txt"};
  if (*terminal.redirect) expected.push_back("out.txt");
  EXPECT_EQ(kob.Files(), expected);
  EXPECT_EQ(kob.ReadFile("out.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(StartE2E, UnusableTerminalE2E,
                         ::testing::Values(UnusableTerminal{"TermUnset", "TERM", ""},
                                           UnusableTerminal{"TermEmpty", "TERM=", ""},
                                           UnusableTerminal{"TermUnknown", "TERM=no-such-terminal", ""},
                                           UnusableTerminal{"TermDumb", "TERM=dumb", ""},
                                           UnusableTerminal{"StdoutToFile", "TERM=tmux-256color", "> out.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the frame, the shadow and the title (black on light grey) come out
// with fewer colours or none.
struct ColourCase {
  const char* name;
  std::vector<std::string> env;
  int frameFg, frameBg;
  bool frameBold;
  int shadowFg, shadowBg;
  bool shadowBold;
  int titleFg, titleBg;
  bool titleReverse;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ColourE2E : public ::testing::TestWithParam<ColourCase> {};

// The terminal type kob16, with 16 colours, made for the test from
// xterm-256color (the terminfo database has none with 16).
void AddSixteenColourTerminal(Kob& kob) {
  kob.WriteFile("kob16.src", "kob16|xterm with 16 colours,\n\tcolors#16, pairs#256, use=xterm-256color,\n");
  std::string compile = "tic -x -o '" + kob.Dir() + "/terminfo' '" + kob.Dir() + "/kob16.src'";
  ASSERT_EQ(system(compile.c_str()), 0) << compile;
}

TEST_P(ColourE2E, PanelColours) {
  const ColourCase& c = GetParam();
  Kob kob;
  kob.env = c.env;
  if (c.env == std::vector<std::string>{"TERM=kob16"}) {
    AddSixteenColourTerminal(kob);
    kob.env.push_back("TERMINFO=" + kob.Dir() + "/terminfo");
  }
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  Screen s = kob.Capture();
  const e2e::Cell& frame = s.At(5, 2);
  EXPECT_EQ(frame.fg, c.frameFg);
  EXPECT_EQ(frame.bg, c.frameBg);
  EXPECT_EQ(frame.bold, c.frameBold);
  // Letters, not blanks: a terminal that can erase with a background colour
  // leaves the foreground of blanks at its default.
  const e2e::Cell& shadow = s.At(6, 24);  // "F" of the message under the shadow
  EXPECT_EQ(shadow.fg, c.shadowFg);
  EXPECT_EQ(shadow.bg, c.shadowBg);
  EXPECT_EQ(shadow.bold, c.shadowBold);
  int kx = s.Find(3, "KOB V");
  ASSERT_GT(kx, 0) << s.Dump();
  const e2e::Cell& title = s.At(kx, 3);
  EXPECT_EQ(title.fg, c.titleFg);
  EXPECT_EQ(title.bg, c.titleBg);
  EXPECT_EQ(title.reverse, c.titleReverse);
  EXPECT_FALSE(frame.reverse);
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
}

constexpr int Default = e2e::DefaultColour;

INSTANTIATE_TEST_SUITE_P(
    StartE2E, ColourE2E,
    ::testing::Values(
        // 256 colours: fixed palette entries, whatever the colour theme.
        ColourCase{"Full", {}, 231, 124, false, 240, 16, false, 16, 248, false},
        // 16 colours: ANSI order, so DOS red 4 is ANSI 1 and white 15 stays 15.
        ColourCase{"Sixteen", {"TERM=kob16"}, 15, 1, false, 8, 0, false, 0, 7, false},
        // 8 colours: the bright foregrounds in bold.
        ColourCase{"Eight", {"TERM=xterm"}, 7, 1, true, 0, 0, true, 0, 7, false},
        // No colours: bright as bold, the light grey bar in reverse video.
        ColourCase{"NoColor", {"NO_COLOR=1"}, Default, Default, true, Default, Default, true, Default, Default, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartE2E, SmallTerminalAsksForALargerOneAndAResizeRedrawsCentred) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(PanelShown, "the panel"));
  kob.Resize(60, 20);
  ASSERT_TRUE(kob.WaitForRow(1, "KOB needs a terminal of at least 80x24"));
  EXPECT_FALSE(kob.Capture().Contains("\u2554"));
  kob.Resize(100, 30);
  // Centred: 10 columns and 2 rows further in.
  ASSERT_TRUE(kob.WaitFor([](const Screen& s) { return s.At(15, 4).ch == "\u2554" && s.At(85, 25).ch == "\u255D"; },
                          "the frame centred in 100x30"));
  Screen s = kob.Capture();
  EXPECT_EQ(s.Row(26).find(NoSettingsMessage), 10u) << s.Dump();
  EXPECT_FALSE(s.Contains("KOB needs a terminal"));
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
  EXPECT_EQ(kob.ExitStatus(), 0);
  EXPECT_EQ(kob.ReadFile("KOB.CFG"), DefaultSettingsFile);
}

}  // namespace

// A wrong own option is told in one line and a pointer to --help, before
// any terminal or file is touched; --help gives the whole text.
TEST(StartE2E, AWrongOptionIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--frob"}, "kob: unknown option --frob\n"},
      {{"--engine", "crispy"}, "kob: --engine only goes with --native\n"},
      {{"--native", "--engine", "boom"}, "kob: --engine: no engine family \"boom\" (chocolate or crispy)\n"},
      {{"--dosbox", "--peer", "[abc]"}, "kob: --peer: what stands in [ ] must be an IPv6 address\n"},
  };
  for (const Case& c : cases) {
    Kob kob;
    const e2e::RunResult run = kob.RunWithoutTerminal(c.args);
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(c.line) + "Try 'kob --help' for more information.\n");
    EXPECT_TRUE(kob.Files().empty());
  }
  Kob kob;
  const e2e::RunResult help = kob.RunWithoutTerminal({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: kob [--dosbox | --native [--engine NAME]]", 0), 0u) << help.out;
  for (const char* covered : {"--engine NAME", "crispy", "$DOOMWADPATH", "$XDG_DATA_DIRS", "Freedoom"})
    EXPECT_NE(help.out.find(covered), std::string::npos) << covered;
}
