// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C noted by a flag while kob waits.
#include "process/interrupt.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  interrupted = 0;
  struct sigaction catcher {};
  catcher.sa_handler = OnInterrupt;
  sigemptyset(&catcher.sa_mask);
  sigaction(SIGINT, &catcher, &old_);
}

InterruptCatcher::~InterruptCatcher() { sigaction(SIGINT, &old_, nullptr); }

bool Interrupted() { return interrupted != 0; }
