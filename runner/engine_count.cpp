// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting engine's count of players, asked now and then.
#include "runner/engine_count.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "net/description_service.h"
#include "process/process.h"

// Turns the engine's query output into a player count and reports it to the description server
// from a background thread. The constructor starts Watch, which runs the query, parses its lines
// with PlayersInQueryAnswer, passes the result on and sleeps until the next round or the
// destructor's wake. That thread uses the raw server pointer, so the server must outlive the
// watch.
bool PlayersInQueryAnswer(const std::vector<std::string>& lines, int& players) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("=====", 0) != 0) continue;
    // "   1 127.0.0.1:2342        2/8 (game running) Unnamed server": the
    // ping, the address (without its port when it is the default one), the
    // players of most.
    std::istringstream row(lines[i + 1]);
    std::string ping, address, count;
    row >> ping >> address >> count;
    const size_t slash = count.find('/');
    // "2/8" has its slash at 1 and gives 2; at most three digits pass, so atoi cannot overflow.
    if (slash == 0 || slash == std::string::npos || slash > 3) return false;
    for (size_t at = 0; at < slash; ++at)
      if (count[at] < '0' || count[at] > '9') return false;
    players = std::atoi(count.substr(0, slash).c_str());
    return true;
  }
  return false;
}

EngineWatch::EngineWatch(std::vector<std::string> query, DescriptionServer* server)
    : query_(std::move(query)), server_(server) {
  if (!query_.empty() && server_) thread_ = SignalFreeThread([this] { Watch(); });
}

EngineWatch::~EngineWatch() {
  {
    // Set under the mutex, so the change cannot fall between Watch's test of ending_ and its
    // sleep, where the notify would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EngineWatch::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    lock.unlock();
    std::vector<std::string> lines;
    const ProgramEnd end = RunProbeAside(query_, std::chrono::milliseconds(EngineQueryMilliseconds), lines, &ending_);
    if (ending_) break;
    int players = 0;
    const bool up = end.started && !end.signaled && end.code == 0 && PlayersInQueryAnswer(lines, players);
    server_->SetEngineStatus(up, up ? players : 0);
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(EngineAskMilliseconds), [this] { return ending_.load(); });
  }
}
