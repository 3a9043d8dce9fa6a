// SPDX-License-Identifier: GPL-2.0-or-later
// Playing a written launch in a native engine: Chocolate Doom, Heretic or
// Hexen with the game's IWAD from the directory, or Freedoom's for DOOM and
// DOOM 2, alone or over the engine's own UDP networking.
#pragma once

#include <string>
#include <vector>

#include "launch/launch.h"
#include "runner/runner.h"

// Where Debian's freedoom package puts its IWADs.
inline constexpr const char* FreedoomDir = "/usr/share/games/doom";

// The engine's command line for a launch, or why there is none.
struct NativeCommand {
  std::string error;  // non-empty: the one line that says why nothing can start
  int status = 0;     // with an error: kob's exit status (2 for options that do not fit the launch)
  std::vector<std::string> argv;  // argv[0] is the engine's program name
  std::string iwad;               // the IWAD as the engine gets it
  bool freedoom = false;          // Freedoom's IWAD stands in for the game's own
  std::string peer;               // the host the engine joins; "" when it hosts or plays alone
  int peerPort = 0;               // its port
  bool hosts = false;             // this computer hosts the network game
  bool searches = false;          // the engine looks for the game on the local network (--join)
  std::string summary;            // the line shown before the engine starts
};

// Builds the command from what the launch wrote and kob's own options,
// looking for the IWAD and the extra WAD files in the current directory (and
// for Freedoom in freedoomDir). Starts nothing and resolves no host name.
NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const std::string& freedoomDir = FreedoomDir);

// The file a DOS path names, with C: the current directory and every path
// component found in any case: a relative path ("WADS/station.wad", "./-x.wad"
// for a name that starts with '-'), or "" with the reason in why.
std::string FindDosFile(const std::string& dosPath, std::string& why);
