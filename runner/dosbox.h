// SPDX-License-Identifier: GPL-2.0-or-later
// The DOSBox runner: KOBBOX.CONF, a DOSBox configuration for the launch the
// panel wrote, and the run of DOSBox 0.74 on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"
#include "runner/runner.h"

// Why DOSBox cannot carry this launch, in one line; "" when it can.
std::string DosBoxRefusal(const LaunchRecord& launch, const RunOptions& options);

// What DOS would need to run the launch, looked for before DOSBox starts:
// the program KOBLAN.BAT starts (.COM, .EXE, then .BAT, in any case), the
// game's IWAD, every WAD file the launch names, and that the peer resolves
// to an IPv4 address. Returns the one line that says what is missing (for
// the IWAD, a second says where the game's data comes from), or "" when
// nothing is. warning: a line about a lack that need not stop the
// launch (the game's own program beside a network driver), or "".
// peerAddress: the peer's address as it resolved, when there is a peer.
std::string DosBoxMissing(const LaunchRecord& launch, const RunOptions& options, std::string& warning,
                          uint32_t* peerAddress = nullptr);

// The game's IWAD in this directory, as the DOS game takes it (the first
// of its names found, in any case); "" when there is none.
std::string DosIwad(const std::string& game);
// The WAD files of the launch's -file lines, as DOS reads them, found in
// this directory (paths "./NAME"); or the line that names one missing.
std::string DosWadFiles(const LaunchRecord& launch, std::vector<std::string>& files);

// The argument that mounts the directory as C: in the autoexec.
std::string DosBoxMountPath(const std::string& directory);

// The text of KOBBOX.CONF ("\n" line ends) for the launch, kob's options and
// the directory that becomes drive C:.
std::string DosBoxConfig(const LaunchRecord& launch, const RunOptions& options, const std::string& directory);
