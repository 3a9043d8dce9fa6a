// SPDX-License-Identifier: GPL-2.0-or-later
// Playing a written launch in a native engine: Chocolate Doom, Heretic or
// Hexen, or their Crispy forms, with the game's IWAD from where the engines
// look for it, or Freedoom's for DOOM and DOOM 2, alone or over the engine's
// own UDP networking.
#pragma once

#include <string>
#include <vector>

#include "launch/launch.h"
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

// The engine's command line for a launch, or why there is none.
struct NativeCommand {
  std::string error;  // non-empty: the one line that says why nothing can start
  int status = 0;     // with an error: kob's exit status (2 for options that do not fit the launch)
  std::vector<std::string> argv;  // argv[0] is the engine's program name
  std::string iwad;               // the IWAD as the engine gets it: a full path
  bool freedoom = false;          // Freedoom's IWAD stands in for the game's own
  std::string peer;               // the host the engine joins; "" when it hosts or plays alone
  int peerPort = 0;               // its port
  bool hosts = false;             // this computer hosts the network game
  bool searches = false;          // the engine looks for the game on the local network (--join)
  std::string summary;            // the line shown before the engine starts
  std::vector<std::string> notes;  // lines to show first, also with an error (files skipped)
};

// Builds the command from what the launch wrote and kob's own options, for
// the engine family of options.engine: the IWAD from the engines' own search
// (the directory first, the DOS name in any case), the extra WAD files from
// the current directory. Starts nothing and resolves no host name.
NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const NativeEnvironment& environment = ProcessEnvironment());

// The file a DOS path names, with C: the current directory and every path
// component found in any case: a relative path that begins with "./"
// ("./WADS/station.wad"), so that no program takes it for an option or a
// response file; or "" with the reason in why.
std::string FindDosFile(const std::string& dosPath, std::string& why);

// The IWADs of a game as the launch records it (DOOM, DOOM2, HERETIC,
// HEXEN), DOS names, the one to take first first; none for another.
std::vector<std::string> GameIwads(const std::string& game);

// The engine's program (chocolate-doom, crispy-hexen ...): the executable
// file of that name first on PATH, else in the games directory; "" when it
// is not installed.
std::string FindEngine(const std::string& program, const NativeEnvironment& environment);

// RunNative with the given environment.
int RunNative(const LaunchRecord& launch, const RunOptions& options, const NativeEnvironment& environment);
