// SPDX-License-Identifier: GPL-2.0-or-later
// The native engines of each game and family, their IWADs and where the
// engines look for them: one table for both runners.
#pragma once

#include <string>
#include <vector>

#include "runner/runner.h"

// Where Debian's freedoom package puts its IWADs.
inline constexpr const char* FreedoomDir = "/usr/share/games/doom";

// What the native runner takes from the process environment, so that tests
// can give their own. An empty value counts as unset.
struct NativeEnvironment {
  std::string path;                     // PATH, where the engines are looked up
  std::string gamesDir = "/usr/games";  // after PATH: where Debian installs games
  std::string home;                     // HOME
  std::string doomWadDir;               // DOOMWADDIR
  std::string doomWadPath;              // DOOMWADPATH: directories and files, ':' between
  std::string xdgDataHome;              // XDG_DATA_HOME (default HOME/.local/share)
  std::string xdgDataDirs;              // XDG_DATA_DIRS (default /usr/local/share:/usr/share)
  std::string freedoomDir = FreedoomDir;
};

// The environment of this process.
NativeEnvironment ProcessEnvironment();

// One game's engines and IWADs.
struct Engine {
  const char* game;         // as the launch records it
  const char* programs[2];  // of each family, in the order of RunOptions::Engine
  const char* iwads[3];     // the game's IWADs, the one to take first first; null-ended
  const char* freedoom;     // Freedoom's stand-in, or null
};

// The engines of a game as the launch records it (DOOM, DOOM2, HERETIC,
// HEXEN); null for another.
const Engine* EngineOf(const std::string& game);

// The Debian package of each engine family.
const char* EnginePackage(RunOptions::Engine family);

// The IWADs of a game as the launch records it, DOS names, the one to take
// first first; none for another.
std::vector<std::string> GameIwads(const std::string& game);

// Every name the game's IWAD is taken under, DOS names, the one taken first
// first: "HERETIC.WAD or HERETIC1.WAD".
std::string IwadNames(const Engine& engine);

// The one line, for both runners, that says where the data of a game whose
// IWAD is missing comes from: the player's own copy of the game, Debian's
// game-data-packager, the shareware IWAD, Freedoom. No line end.
std::string IwadSources(const Engine& engine);

// The program of the other family for the same game.
std::string OtherFamilyProgram(const std::string& program);

// The engine's program (chocolate-doom, crispy-hexen ...): the executable
// file of that name first on PATH, else in the games directory; "" when it
// is not installed.
std::string FindEngine(const std::string& program, const NativeEnvironment& environment);

// An IWAD found by the engines' own search.
struct IwadFound {
  std::string path;   // full path; "" when there is none
  std::string where;  // the directory, as the summary names it
};

// The engines' own IWAD search: each place in turn (the directory first,
// then DOOMWADDIR, DOOMWADPATH and the XDG data directories), the names of
// the game in their order in each, in any case. A file of one of those
// names that is no IWAD is skipped, with a note that says so.
IwadFound FindIwad(const Engine& engine, const NativeEnvironment& env, std::vector<std::string>& notes);

// True when the file begins with the four bytes "IWAD".
bool HasIwadMagic(const std::string& path);
// The note for a file of an IWAD's name that is no IWAD.
std::string NoIwadNote(const std::string& path);

// The path from the root: the engine gets no path it could read as an
// option, and the summary says where the file is.
std::string FullPath(const std::string& path);
std::string WithoutTrailingSlashes(std::string path);
std::string Basename(const std::string& path);
