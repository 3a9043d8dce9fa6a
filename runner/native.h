// SPDX-License-Identifier: GPL-2.0-or-later
// Playing a written launch in a native engine: Chocolate Doom, Heretic or
// Hexen, or their Crispy forms, with the game's IWAD from where the engines
// look for it, or Freedoom's for DOOM and DOOM 2, alone or over the engine's
// own UDP networking.
#pragma once

#include <string>
#include <vector>

#include "model/record.h"
#include "runner/engines.h"
#include "runner/runner.h"

// The engine's command line for a launch, or why there is none.
struct NativeCommand {
  std::string error;  // non-empty: the line that says why nothing can start (a missing IWAD: and where it comes from)
  int status = 0;     // with an error: kob's exit status (2 for options that do not fit the launch)
  std::vector<std::string> argv;      // argv[0] is the engine's program name
  std::string iwad;                   // the IWAD as the engine gets it: a full path
  bool freedoom = false;              // Freedoom's IWAD stands in for the game's own
  std::vector<std::string> wadFiles;  // the WAD files it loads, as found here, in their order
  std::string peer;                   // the host the engine joins; "" when it hosts or plays alone
  int peerPort = 0;                   // its port
  bool hosts = false;                 // this computer hosts the network game
  bool searches = false;              // the game to join is looked for on the local network first (--join)
  std::string summary;                // the line shown before the engine starts (StartLine)
  std::string iwadText;               // the summary's words for the IWAD: "NAME from WHERE"
  std::string roleText;               // and for the side: ", hosting 2 players on UDP port 2342"
  std::vector<std::string> notes;     // lines to show first, also with an error (files skipped)
};

// Builds the command from the launch's choices and kob's own options, for
// the engine family of options.engine: the IWAD from the engines' own search
// (the directory first, the DOS name in any case), the extra WAD files from
// the current directory. Starts nothing and resolves no host name.
NativeCommand BuildNativeCommand(const LaunchRecord& launch, const RunOptions& options,
                                 const NativeEnvironment& environment = ProcessEnvironment());

// The line that tells what starts: "Starting PROGRAM with IWAD, hosting
// ...". insteadOf: the program of the chosen family that is not installed,
// when the other family's stands in for it; "" otherwise.
std::string StartLine(const NativeCommand& command, const std::string& program, const std::string& insteadOf);

// This computer's IWAD for a game, as the native runner takes it (the
// engines' search, then Freedoom's): false when there is none. text names
// it for a line: "DOOM2.WAD", "Freedoom's freedoom2.wad".
bool NativeIwadFor(const std::string& game, const NativeEnvironment& environment, std::string& path, std::string& text);

// RunNative with the given environment.
int RunNative(const LaunchRecord& launch, const RunOptions& options, const NativeEnvironment& environment);
