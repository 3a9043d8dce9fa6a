// SPDX-License-Identifier: GPL-2.0-or-later
// What the runner tests share: the ways a started program can end, and what
// kob must say of each.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

// One way a started program ends.
struct EndCase {
  const char* script;  // the stand-in program's last command
  int status;          // kob's exit status
  std::string err;     // what kob says on stderr
};

// A program's exit status is told as a status, also above 128, and a signal
// as a signal; kob ends with the status, or with 128 + the signal.
inline std::vector<EndCase> EndCases(const std::string& program) {
  return {
      {"exit 0", 0, ""},
      {"exit 1", 1, "kob: " + program + " ended with exit status 1\n"},
      {"exit 255", 255, "kob: " + program + " ended with exit status 255\n"},  // a joiner without a host
      {"exit 130", 130, "kob: " + program + " ended with exit status 130\n"},  // a status, though above 128
      {"exit 137", 137, "kob: " + program + " ended with exit status 137\n"},
      {"kill -KILL $$", 128 + SIGKILL, "kob: " + program + " was ended by signal 9 (Killed)\n"},
      {"kill -TERM $$", 128 + SIGTERM, "kob: " + program + " was ended by signal 15 (Terminated)\n"},
  };
}
