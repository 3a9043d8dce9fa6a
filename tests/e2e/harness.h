// SPDX-License-Identifier: GPL-2.0-or-later
// End-to-end test harness: runs the real kob binary in a detached tmux
// session of 80x25 cells, sends it real keys and reads back the screen, its
// colours, the exit status and the files it wrote.
//
// Every Kob object has a fresh temporary directory (the program's current
// directory) and a tmux server of its own (own socket beside that directory,
// own configuration tests/e2e/tmux.conf), so tests run in parallel and never
// touch a user's tmux. The destructor kills the server and removes both.
//
// Typical use:
//
//   e2e::Kob kob;
//   kob.WriteFile("KOB.LST", "...");      // files go in before the start
//   kob.Start();                          // or kob.Start({"-verbose", "x"})
//   ASSERT_TRUE(kob.WaitForRow(24, "Using default values."));
//   kob.Keys({"Down", "Space"});          // tmux key names
//   kob.Type("5551234");                  // literal text
//   e2e::Screen screen = kob.Capture();
//   EXPECT_EQ(screen.At(5, 2).ch, "\u2554");
//   EXPECT_EQ(screen.At(5, 2).bg, e2e::Palette(4));  // red
//   kob.Keys({"Escape"});
//   ASSERT_TRUE(kob.WaitForExit());
//   EXPECT_EQ(kob.ExitStatus(), 0);
//   EXPECT_EQ(kob.ReadFile("KOBLAN.BAT"), "");
//
// Waits are bounded polls (10 s by default): they return an
// AssertionResult, so wrap them in ASSERT_TRUE; on a timeout the message
// holds the screen as it stood. The program shows its screen when it waits
// for a key, and a capture can catch a redraw half-way: wait for the last
// thing a step draws (the lower rows come last) before reading the rest.
//
// Positions are 1-based, as on KOB's screen: column x 1-80, row y 1-25.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

// Colour values of a captured cell.
constexpr int DefaultColour = -1;      // the terminal's own foreground/background
constexpr int DirectColour = 1 << 24;  // DirectColour | 0xRRGGBB for a 24-bit colour
// Otherwise a colour is a palette entry 0-255 (30-37 give 0-7, 90-97 give 8-15).

// The palette entry KOB shows a DOS colour (0-15) with in a 256-colour
// terminal: the nearest fixed xterm colour to the VGA text colour.
int Palette(int dosColour);

// One cell of the captured screen.
struct Cell {
  std::string ch = " ";  // the character, UTF-8
  int fg = DefaultColour;
  int bg = DefaultColour;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};

// A snapshot of the pane.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<std::vector<Cell>> cells;  // cells[y - 1][x - 1]

  std::string Row(int y) const;  // the row's text (every cell, UTF-8); "" off the screen
  std::string Text(int x, int y, int length) const;
  const Cell& At(int x, int y) const;              // a blank default cell off the screen
  int Find(int y, const std::string& text) const;  // column where text starts on row y, 0 if not there
  bool Contains(const std::string& text) const;    // on any one row
  std::string Dump() const;                        // numbered rows, for failure messages
};

// Splits the output of `capture-pane -p -e -N` into cells, following the SGR
// colour and attribute codes (which carry over from row to row). Cells drawn
// in the terminal's line-drawing set (between SO and SI) hold the Unicode
// character the terminal shows for them.
Screen ParseCapture(const std::string& capture);

// What a program run outside tmux gave back.
struct RunResult {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The kob the tests start: KOB_E2E_BINARY where it is set, else the build's.
std::string KobUnderTest();

class Kob {
 public:
  Kob();   // makes the directory and names the tmux server; starts nothing
  ~Kob();  // kills the tmux server, removes the directory
  Kob(const Kob&) = delete;
  Kob& operator=(const Kob&) = delete;

  // The program's current directory; files can be placed there before Start.
  const std::string& Dir() const { return dir_; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;  // byte for byte; "" when missing
  bool Exists(const std::string& name) const;
  std::vector<std::string> Files() const;  // the names in the directory, sorted

  // The program's environment: TERM=tmux-256color, LANG=C.UTF-8, PATH and
  // HOME (the directory), KOB (the binary's path), nothing else. Entries
  // "NAME=value" added here before the start override or add to those; a
  // bare "NAME" leaves the variable out.
  std::vector<std::string> env;

  // The program Start runs: the build's kob, or the one KOB_E2E_BINARY names
  // in the environment (make static runs some of the tests on its kob), unless
  // a test gives another (one installed from this build, say). Signal finds it
  // by the build's name.
  std::string binary = KobUnderTest();

  // A command the binary (or the script's shell) runs under, e.g.
  // {"ip", "netns", "exec", NAME} to run it in a network namespace.
  std::vector<std::string> prefix;

  // The size of the session Start and StartInShell make, in cells.
  int startWidth = 80;
  int startHeight = 25;

  // Starts the binary with these arguments in a new session (80x25 unless
  // startWidth and startHeight say otherwise).
  void Start(const std::vector<std::string>& args = {});
  // Starts `sh -c script` instead, for checks around the program, e.g.
  // R"("$KOB"; echo "status $?"; stty -a > stty.out; read end)".
  // What a pane writes just before its process ends can miss the screen
  // (tmux may not read it in time), so a script whose last output a test
  // reads keeps the shell waiting at the end, as `read end` does.
  void StartInShell(const std::string& script);

  // tmux key names: "Escape", "Enter", "Space", "Up", "F1", "BSpace", "C-c" ...
  void Keys(std::initializer_list<std::string> keys);
  void Type(const std::string& text);  // literal text, each character a key
  void Resize(int width, int height);  // the window, in cells
  // Sends a signal to the kob process (in a shell start: the one the script runs).
  void Signal(int sig);
  // Takes the terminal away under the program, as closing its window does:
  // the tmux server goes. Only Exited and the files can be looked at then.
  void CloseTerminal();

  Screen Capture() const;
  // The pane's text, the lines scrolled off the top first (as far as tmux
  // keeps them), plain, one line each.
  std::string History() const;
  // A tmux format for the pane, e.g. "#{alternate_on} #{cursor_flag}".
  std::string PaneInfo(const std::string& format) const { return PaneFormat(format); }
  // Whether the started command (the binary, or the script's shell) has
  // ended, and how: its exit status (-1 while it runs or when a signal ended
  // it), or the signal that ended it (0 when none). A status above 128 counts
  // as a signal, as in the shell.
  bool Exited() const;
  int ExitStatus() const;
  int ExitSignal() const;

  // Bounded polls for a screen state.
  ::testing::AssertionResult WaitFor(const std::function<bool(const Screen&)>& ready, const std::string& what,
                                     int timeoutMs = 10000) const;
  ::testing::AssertionResult WaitForText(const std::string& text, int timeoutMs = 10000) const;
  ::testing::AssertionResult WaitForRow(int y, const std::string& text, int timeoutMs = 10000) const;
  ::testing::AssertionResult WaitForExit(int timeoutMs = 10000) const;
  // A hosting --native's engine writes into KOBGAME.LOG, not on the screen.
  ::testing::AssertionResult WaitForEngineLog(const std::string& text, int timeoutMs = 10000) const;

  // Runs the binary without any terminal: stdin from /dev/null, stdout and
  // stderr into pipes, in this directory, with `env` as above.
  RunResult RunWithoutTerminal(const std::vector<std::string>& args = {}) const;

 private:
  std::string Tmux(const std::vector<std::string>& args, bool mustSucceed = true) const;
  std::string PaneFormat(const std::string& format) const;
  int ShellStatus() const;  // the status the waiting shell wrote, -1 before
  std::vector<std::string> ProgramEnvironment() const;
  void StartCommand(const std::vector<std::string>& command);

  std::string root_;  // holds dir_, the tmux socket and the exit status file
  std::string dir_;
  std::string socket_;
  bool started_ = false;
};

// Runs a program outside any terminal with our environment, stdin from
// /dev/null; kills it after timeoutMs.
RunResult RunCommand(const std::vector<std::string>& argv, int timeoutMs = 10000);

// A UDP port of 127.0.0.1 that was free a moment ago; 0 when none was found.
int FreeUdpPort();

}  // namespace e2e
