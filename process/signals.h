// SPDX-License-Identifier: GPL-2.0-or-later
// kob's end signals (Ctrl-C, SIGTERM, SIGHUP) while kob itself is busy,
// and the one place above the console that sets a signal's action.
#pragma once

#include <signal.h>

// Sets the action of sig to handler (SIG_IGN, SIG_DFL or a function, with
// no flags and nothing else blocked while it runs), keeping the one before
// in saved when it is not null: true when it was set. Async-signal-safe,
// so a child may call it between fork and exec.
bool SetSignalAction(int sig, void (*handler)(int), struct sigaction* saved = nullptr);
// Puts back an action that SetSignalAction kept.
void RestoreSignalAction(int sig, const struct sigaction& saved);
// Whether sig is ignored now.
bool SignalIgnored(int sig);

// While one lives, kob's end signals do not end it at once; what they did
// before comes back when it ends. Made and ended in the same thread.
// - Hold: SIGINT, SIGTERM and SIGHUP are held back in the thread that made
//   it, so that kob can first take back what it asked of others (a
//   router's port). When it ends, one that came meanwhile ends kob as it
//   would have. A signal that was ignored stays ignored and is not held.
// - NoteInterrupt: Ctrl-C only notes that it came (Interrupted) and breaks
//   a sleep or a poll, for a wait that it stops instead of ending kob.
class EndSignalGuard {
 public:
  enum Mode { Hold, NoteInterrupt };
  explicit EndSignalGuard(Mode mode);
  ~EndSignalGuard();
  EndSignalGuard(const EndSignalGuard&) = delete;
  EndSignalGuard& operator=(const EndSignalGuard&) = delete;

  // Hold: the held signal that has come, 0 for none.
  int Pending() const;

 private:
  Mode mode_;
  sigset_t held_;
  sigset_t before_;
  struct sigaction interruptBefore_ {};
};

// Whether Ctrl-C came since the newest NoteInterrupt guard began.
bool Interrupted();
