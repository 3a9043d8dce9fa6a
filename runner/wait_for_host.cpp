// SPDX-License-Identifier: GPL-2.0-or-later
// The wait for the host, and the engines' own questions that it asks.
#include "runner/wait_for_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "files/handle.h"
#include "process/signals.h"
#include "process/process.h"
#include "runner/session_runner.h"

namespace {

// A SIGTERM or SIGHUP that came while a question's program ran, passed on
// to it: kob ends by it once the wait has put its line away.
int passedOnDuringWait = 0;

using Clock = std::chrono::steady_clock;

// When the wait under way ends: a probe is cut to it (ProbeBound).
Clock::time_point waitEnds = Clock::time_point::max();

// An engine's question gets a few seconds, no more than the wait has left
// (but at least one, to be asked at all): one that hangs costs seconds,
// not the wait, and is asked again.
std::chrono::milliseconds ProbeBound() {
  constexpr std::chrono::milliseconds Longest(3000), Shortest(1000);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waitEnds - Clock::now());
  return std::max(Shortest, std::min(Longest, left));
}

int SecondsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

// The waiting line. On a terminal it is drawn a second after the start
// (a host that answers at once gets no line) and redrawn every second with
// the count of seconds, from a thread of its own, as an attempt can take
// several seconds; elsewhere it is written once, when the first attempt
// found no game (Show).
class WaitingLine {
 public:
  WaitingLine(const std::string& what, Clock::time_point start, int seconds)
      : what_(what), start_(start), seconds_(seconds), terminal_(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)) {
    tty_ = terminal_ >= 0 && isatty(terminal_);
    if (tty_) ticker_ = SignalFreeThread([this] { Tick(); });
  }
  ~WaitingLine() { End(); }
  WaitingLine(const WaitingLine&) = delete;
  WaitingLine& operator=(const WaitingLine&) = delete;

  void Show() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drawn_) Draw();
  }

  // Ends the line, when there is one (the cursor goes to the next line).
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) return;
      ended_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (tty_ && drawn_) {
      Draw();
      Write("\n");
    }
    if (terminal_ >= 0) close(terminal_);
  }

 private:
  void Draw() {
    if (tty_)
      Write("\rWaiting for " + what_ + " ... " + std::to_string(std::min(SecondsSince(start_), seconds_)) +
            " s (Ctrl-C to stop)\033[K");
    else if (!drawn_)
      Write("Waiting for " + what_ + " ... (Ctrl-C to stop)\n");
    drawn_ = true;
  }
  void Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; })) Draw();
  }
  void Write(const std::string& text) {
    if (terminal_ >= 0) WriteAll(terminal_, text);
  }

  std::string what_;
  Clock::time_point start_;
  int seconds_;  // the count stops at the bound
  int terminal_;
  bool tty_ = false;
  bool drawn_ = false;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
};

// Sleeps until the time, or until Ctrl-C.
void SleepUntil(Clock::time_point when) {
  while (!Interrupted() && Clock::now() < when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    poll(nullptr, 0, static_cast<int>(std::min<long long>(std::max<long long>(left, 1), 100)));
  }
}

}  // namespace

int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask) {
  return WaitForGame(what, seconds, ask, Clock::now());
}

int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask, Clock::time_point start) {
  return WaitForGame(what, seconds, ask, start,
                     [&] { return what + " did not answer in " + std::to_string(seconds) + " s (see --wait)"; });
}

int WaitForGame(const std::string& what, int seconds, const std::function<Answer()>& ask, Clock::time_point start,
                const std::function<std::string()>& pastTheBound) {
  fflush(stdout);
  EndSignalGuard catcher(EndSignalGuard::NoteInterrupt);
  passedOnDuringWait = 0;
  Clock::time_point attempt = Clock::now();
  WaitingLine line(what, start, seconds);
  waitEnds = start + std::chrono::seconds(seconds);
  // Out of a wait, a probe has its whole bound.
  struct WaitOver {
    ~WaitOver() { waitEnds = Clock::time_point::max(); }
  } over;
  Answer answer = ask();
  for (;;) {
    if (passedOnDuringWait) {
      line.End();
      ProgramEnd end;
      end.passedOn = passedOnDuringWait;
      EndByPassedOnSignal(end);
    }
    if (answer == Answer::Stopped || Interrupted()) {
      line.End();
      Say({130, "stopped waiting for " + what});
      return 130;
    }
    if (answer == Answer::Yes) {
      line.End();
      return 0;
    }
    if (Clock::now() - start >= std::chrono::seconds(seconds)) {
      line.End();
      Say({1, pastTheBound()});
      return 1;
    }
    line.Show();
    // One attempt a second at most; the last one starts before the bound.
    attempt = std::min(attempt + std::chrono::seconds(1), start + std::chrono::seconds(seconds));
    SleepUntil(attempt);
    if (Interrupted()) continue;
    attempt = Clock::now();
    answer = ask();
  }
}

// ---- How a joining side asks

namespace {

// The answer of a probe that was asked: Ctrl-C came while it ran (kob got
// it and ended the probe), another end signal (kob ends by it once the wait
// is over), or its status.
Answer FromEnd(const ProgramEnd& end, bool yes) {
  if (end.passedOn && end.passedOn != SIGINT) passedOnDuringWait = end.passedOn;
  if (Interrupted() || end.passedOn) return Answer::Stopped;
  return yes ? Answer::Yes : Answer::No;
}

}  // namespace

Answer AskEngineServer(const std::vector<std::string>& engineAndIwad, const std::string& hostPort) {
  std::vector<std::string> argv = engineAndIwad;
  argv.insert(argv.end(), {"-query", hostPort});
  const ProgramEnd end = RunProbe(argv, ProbeBound());
  return FromEnd(end, end.started && !end.signaled && end.code == 0);
}
