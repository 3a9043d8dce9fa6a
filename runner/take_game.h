// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side takes its host's game: where the joiner chose
// differently it takes the host's choices, and it refuses what it cannot
// take. A pure function of the host's description, the joiner's launch and
// options, and what this computer has; the runners find that out.
#pragma once

#include <string>
#include <vector>

#include "files/digest.h"
#include "model/record.h"
#include "net/description.h"
#include "runner/runner.h"

// A file of this computer that may be one of the host's WAD files.
struct OwnFile {
  std::string name;  // as a launch names it: the word of KOB.LST's WAD section, or the directory's name
  FileDigest digest;
};

// What this computer has for the host's game.
struct JoinerFacts {
  bool iwadFound = false;  // this computer's runner has an IWAD for the host's game
  FileDigest iwad;         // its size and SHA-1
  std::string iwadText;    // its name for the refusal: "DOOM2.WAD", "Freedoom's freedoom2.wad"
  // The files that may be the host's WAD files: the launch's own first,
  // then the rest of KOB.LST's WAD section, then the directory's files.
  std::vector<OwnFile> files;
  // Whether the host game's engine of each family is installed here (by
  // GameDescription::Family; NoFamily unused).
  bool installed[3] = {false, false, false};
};

// The joiner's game once it has taken the host's.
struct Taking {
  std::vector<std::string> refusals;  // one line each; none when the game can be taken
  LaunchRecord launch;                // the joiner's launch with the host's choices
  RunOptions options;                 // and its options with the host's engine family
  // "Taking alpha's game: DOOM 2, 3 players, deathmatch, map 7; you had
  // chosen 2 players, cooperative, map 1"; "" when nothing differed.
  std::string line;
};

// host: the hosted game as its kob described it; label: how to name the
// host ("alpha", or its address when it gave no name).
Taking TakeHostGame(const GameDescription& host, const std::string& label, const LaunchRecord& own,
                    const RunOptions& options, const JoinerFacts& facts);

// The WAD files a launch loads, as it names them: its WAD list, then the
// words of a -file among the arguments kob was started with.
std::vector<std::string> LaunchWadNames(const LaunchRecord& launch);

// A file for a line: "STATION.WAD (1234 bytes, SHA-1 0a1b...)".
std::string DescribedFileText(const std::string& name, const FileDigest& digest);

// The engine program of a game and family ("crispy-heretic"); "" for none.
std::string FamilyProgram(const std::string& game, GameDescription::Family family);
