// SPDX-License-Identifier: GPL-2.0-or-later
// A joining side's wait for its host: asked once a second, bounded, shown
// on one line, ended by Ctrl-C.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/probes.h"

// Asks `ask` until it answers Yes, for at most `seconds` (an attempt under
// way at the bound is let finish), showing "Waiting for WHAT ... N s
// (Ctrl-C to stop)" on one line of the terminal, with the count of seconds
// going up to `seconds` and no further; what is e.g. "the game at 10.0.0.1:2342". The first attempt
// comes at once; a game that answers within a second gets no line. Returns
// 0 when the game answered, 1 past the bound (one line on stderr says so),
// 130 when Ctrl-C ended the wait.
int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask);
// The same, for a wait that began at `start` and goes on under its bound
// and its count of seconds (a joiner asks the host's kob first, then its
// game).
int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask,
                std::chrono::steady_clock::time_point start);
// The same, saying pastTheBound() (one line, without "kob: ") past the
// bound.
int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask,
                std::chrono::steady_clock::time_point start, const std::function<std::string()>& pastTheBound);

// How a joining side asks a native engine.
// The native engine's own query (`-query HOST:PORT`), run as a probe
// (RunProbe: no display, a bound of a few seconds, no more than the wait
// has left, so that one that hangs is asked again): exit 0 when a server
// answered.
Answer AskEngineServer(const std::vector<std::string>& engineAndIwad, const std::string& hostPort);
