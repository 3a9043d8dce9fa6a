// SPDX-License-Identifier: GPL-2.0-or-later
// Helper programs of kob's own: started afresh away from the terminal, given
// their task on standard input, read on standard output, and ended at a
// deadline whatever they do.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// How a helper run ended.
struct HelperEnd {
  bool started = false;  // false: it could not be started (error)
  bool exited = false;   // it ended by itself, with exit status `status`
  int status = -1;
  bool killed = false;  // kob ended it: the deadline came, the stop came, or it wrote too much
  int error = 0;        // not started: the error number
  std::string output;   // what it wrote on standard output, at most the limit given
};

// The most a helper's input may hold: it is put into the pipe whole before
// the helper starts, and a pipe always holds that much.
constexpr size_t LongestHelperInput = 4096;

// Starts the program at `path` with exactly these arguments (argv[0]
// included) by a fresh exec, never a copy of kob's own process: in a session
// of its own (no terminal, none of the terminal's signals), standard input
// the bytes of `input`, standard error /dev/null, no signal blocked or
// ignored. Collects its standard output until it ends, and kills it (its
// whole process group, SIGKILL) when the deadline comes, when stopFd (if
// not -1) becomes readable, or when it writes more than outputLimit bytes;
// it is always reaped before this returns.
HelperEnd RunHelper(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                    std::chrono::steady_clock::time_point deadline, size_t outputLimit, int stopFd = -1);

// Notes how this program was started (argv[0]), as it is found at the start.
void NoteOwnProgram(const char* argv0);
// The path that starts this very program again: /proc/self/exe where there
// is one, else what NoteOwnProgram found ("" when it found nothing).
std::string OwnProgram();
