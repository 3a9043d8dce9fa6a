// SPDX-License-Identifier: GPL-2.0-or-later
// The runners' lines, said in one place.
#include "runner/session_runner.h"

#include <cstdio>

int Say(const Outcome& outcome) {
  for (const std::string& line : outcome.shown) printf("%s\n", line.c_str());
  if (!outcome.shown.empty()) fflush(stdout);
  for (const std::string& line : outcome.lines) fprintf(stderr, "kob: %s\n", line.c_str());
  return outcome.status;
}
