// SPDX-License-Identifier: GPL-2.0-or-later
// The game's PWAD files between its host and a joiner that lacks them: the
// host offers the files of its WAD list; the joiner asks its player (or
// was told by --fetch), fetches them one after another under a bar, and
// then asks for the game again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/record.h"
#include "net/description.h"
#include "net/wad_share.h"
#include "runner/runner.h"
#include "runner/session_runner.h"

// ---- The host's side

// The files of the game that a host may offer: those of its WAD list (the
// launch's, from KOB.LST's WAD section) among the files it loads, found by
// their paths; never one given only through a -file among the arguments,
// never the IWAD. paths: the files the game loads, in the order of
// description.wads.
std::vector<SharedWad> ShareableWads(const LaunchRecord& launch, const std::vector<std::string>& paths,
                                     const GameDescription& description);

// The share of a hosted game, telling each fetch on stdout as it begins
// and ends; null with --no-share or when there is nothing to offer. The
// description then says that its files can be fetched.
std::unique_ptr<WadShare> ShareHostedWads(const LaunchRecord& launch, const RunOptions& options,
                                          const std::vector<std::string>& paths, GameDescription& description);

// ---- The joiner's side

// The host's WAD files this computer lacks, as the host described them.
std::vector<DescribedFile> MissingWads(const GameDescription& host, const std::vector<DescribedFile>& own);

// How the joiner asks its player and shows a fetch; the tests script them.
struct FetchSteps {
  // Whether to fetch the files from the host: false for no (or no one to
  // ask, said in a line).
  std::function<bool(const std::string& host, const std::vector<OfferedFile>& files)> ask;
  // Runs `fetch` for file index (from 1) of count, showing its progress;
  // fetch's argument is told the bytes received and says whether to go on.
  std::function<FetchResult(const std::string& host, const std::string& file, size_t index, size_t count,
                            const std::function<FetchResult(const FetchShown&)>& fetch)>
      show;
};
// The options' question and bar (the panel's), on the terminal, opened for
// each and closed after: without one (or without them), the question is
// answered no with a line, and the fetch shows a line for each file.
FetchSteps TerminalFetchSteps(const RunOptions& options);

// Fetches the missing files from the host's description port into the
// current directory, once the player said yes (or --fetch for a host the
// options name did): goes on when every file came, with a line for each;
// else stops with kob's exit status and why, nothing of a file that did not
// come left behind.
Outcome FetchMissingWads(uint32_t host, int port, const std::string& label, const std::vector<DescribedFile>& missing,
                         const RunOptions& options, const FetchSteps& steps);
