// SPDX-License-Identifier: GPL-2.0-or-later
// kob's own command-line options: every argument that begins with "--".
// They are taken out before the panel starts and never reach the game.
#pragma once

#include <string>
#include <vector>

#include "runner/runner.h"

struct OwnOptions {
  enum Action { Panel, Help, Version, Bad };
  Action action = Panel;
  RunOptions run;
  std::string error;  // Bad: the one line that says what is wrong, without "kob: "
  // Lines for stderr before the panel, without "kob: ": a word with one dash
  // that is one of kob's own options and no game's goes to the game, and
  // each such word is named once.
  std::vector<std::string> notes;
};

// Reads kob's own options out of argv. gameArgs receives argv[0] and every
// other argument, in their order, for the panel and the game. An option is
// "--NAME", "--NAME VALUE" or "--NAME=VALUE"; given twice, the later one
// counts. The first thing wrong makes the action Bad, whatever else is given.
OwnOptions ParseOwnOptions(int argc, char** argv, std::vector<char*>& gameArgs);

// The usage text of --help (ends with a line end).
std::string UsageText();
// What kob prints on stderr for a Bad action: the error and where to find
// the usage, two lines.
std::string BadOptionText(const OwnOptions& options);
std::string VersionLine();
