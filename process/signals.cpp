// SPDX-License-Identifier: GPL-2.0-or-later
// Signal actions set and put back, and the guard over the end signals.
#include "process/signals.h"

#include <pthread.h>

namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One flag for the whole process, written by the handler and read by Interrupted, so it has the
// type a handler may write.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

bool SetSignalAction(int sig, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a sleep or poll fails with EINTR when the handler runs, which is what lets
  // Ctrl-C break a wait.
  action.sa_flags = 0;
  return sigaction(sig, &action, saved) == 0;
}

void RestoreSignalAction(int sig, const struct sigaction& saved) { sigaction(sig, &saved, nullptr); }

bool SignalIgnored(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

EndSignalGuard::EndSignalGuard(Mode mode) : mode_(mode) {
  sigemptyset(&held_);
  if (mode_ == NoteInterrupt) {
    // Cleared before the handler is set: the other way round, a Ctrl-C coming in between would be
    // wiped.
    interrupted = 0;
    SetSignalAction(SIGINT, OnInterrupt, &interruptBefore_);
    return;
  }
  for (int sig : EndSignals)
    if (!SignalIgnored(sig)) sigaddset(&held_, sig);
  pthread_sigmask(SIG_BLOCK, &held_, &before_);
}

EndSignalGuard::~EndSignalGuard() {
  if (mode_ == NoteInterrupt) {
    RestoreSignalAction(SIGINT, interruptBefore_);
    return;
  }
  // A held signal that came is delivered here, with the action it has.
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int EndSignalGuard::Pending() const {
  sigset_t pending;
  if (mode_ != Hold || sigpending(&pending) != 0) return 0;
  // sigpending only looks, so the signal stays pending until the destructor puts the mask back.
  // When several have come, the first in EndSignals is told.
  for (int sig : EndSignals)
    if (sigismember(&held_, sig) && sigismember(&pending, sig)) return sig;
  return 0;
}

bool Interrupted() { return interrupted != 0; }
