// SPDX-License-Identifier: GPL-2.0-or-later
// The launch of KOB.CFG's settings without a terminal, for a relay that runs unattended.
#include "app/headless.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "conio/console.h"
#include "files/config.h"
#include "files/printable.h"
#include "launch/launch.h"
#include "model/choice.h"
#include "runner/relay.h"
#include "runner/session_runner.h"

namespace {

std::string CurrentDirectory() {
  char path[4096];
  return getcwd(path, sizeof path) ? Printable(path) : std::string("the current directory");
}

}  // namespace

int LaunchWithoutPanel(const RunOptions& options, const ProcessValues& process, LaunchRecord& launched) {
  Settings settings;
  ReadConfig(settings);
  if (const int failure = ConfigReadFailure()) {
    const std::string where = CurrentDirectory();
    if (failure == ENOENT)
      fprintf(stderr, "kob: no KOB.CFG in %s: choose the game there first with kob --serve on a terminal\n",
              where.c_str());
    else
      fprintf(stderr, "kob: KOB.CFG in %s could not be read (%s)\n", where.c_str(), strerror(failure));
    return 1;
  }
  // Only the connection decides the refusal of a connection.
  LaunchRecord chosen;
  chosen.connection = NetworkConnection(settings);
  int status = 0;
  if (chosen.connection == LaunchRecord::IPX) {
    launched = IPXGame(settings, process);
  } else {
    status = Say(StopFor(RelayRefusal(chosen, options)));
  }
  // What the launch left to say once the panel would be gone.
  ConsoleClose();
  return status;
}
