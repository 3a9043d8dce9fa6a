// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting side asks its own engine (or the relay its server) now and
// then how many players it has, with the engine's own display-less query,
// and tells the description's server: that confirms the seats held and
// tells when the game has begun.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DescriptionServer;

// How often the engine is asked. A seat's unconfirmed bound is tens of
// seconds, so a few seconds' lag in confirming it costs nothing; the
// seats hear that the game has begun at most this late; and each question
// starts an engine program (some 25 ms of processor time), so asking every
// 3 s costs under 1 % of one core. A question gets QueryMilliseconds, well
// inside the period, so one that hangs never runs into the next.
constexpr int EngineAskMilliseconds = 3000;
constexpr int EngineQueryMilliseconds = 2000;

// The players in the engine's answer to `-query`: the "N/M" column of the
// line after its row of "="s. False when it holds no such answer (no
// server answered).
bool PlayersInQueryAnswer(const std::vector<std::string>& lines, int& players);

// Asks the query (argv: the engine, "-query", "HOST:PORT") at once and then
// each EngineAskMilliseconds from a thread of its own, for as long as it
// lives, and tells `server` what each question found. With an empty query
// or no server it does nothing.
class EngineWatch {
 public:
  EngineWatch(std::vector<std::string> query, DescriptionServer* server);
  ~EngineWatch();
  EngineWatch(const EngineWatch&) = delete;
  EngineWatch& operator=(const EngineWatch&) = delete;

 private:
  void Watch();
  std::vector<std::string> query_;
  DescriptionServer* server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};
