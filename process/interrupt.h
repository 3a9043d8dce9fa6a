// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C while kob itself waits (for a host, for an answer): it stops the
// wait instead of ending kob.
#pragma once

#include <signal.h>

// While one lives, SIGINT only notes that it came (and breaks a sleep or a
// poll); the disposition from before comes back when it ends.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction old_ {};
};

// Whether Ctrl-C came since the newest InterruptCatcher began.
bool Interrupted();
