// SPDX-License-Identifier: GPL-2.0-or-later
// KOB: the set-up panel for DOOM, DOOM 2, HERETIC and HEXEN games.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/summary.h"
#include "app/vortan.h"
#include "conio/conio.h"
#include "conio/console.h"
#include "model/record.h"
#include "model/settings.h"
#include "net/router.h"
#ifdef KOB_ROUTER_HELPER_INSIDE
#include "net/router_helper.h"
#endif
#include "panel/fetch.h"
#include "panel/pickers.h"
#include "process/helper.h"
#include "process/signals.h"
#include "runner/runner.h"

using namespace conio;

namespace {

void IgnoreFileTooLarge(int) {}

void TellLaunch(const LaunchRecord& launch, const RunOptions& options) {
  fputs(LaunchSummary(launch, options).c_str(), stdout);
  fflush(stdout);  // before whatever a runner starts writes
}

// A side that joins a host by --peer or --join has a host with a game of its
// own.
bool JoinsAHost(const RunOptions& options) {
  return options.runner != RunOptions::NoRunner && !options.serve && (!options.peerHost.empty() || options.join);
}

// Such a side, and any side of a TCP/IP game (whose host the runner finds
// among the picked computers), may take the host's game, and KOBLAN.BAT with
// it: the runner tells the launch once it is settled.
bool TellsLaunchWhenSettled(const LaunchRecord& launch, const RunOptions& options) {
  if (options.runner == RunOptions::NoRunner || options.serve || launch.connection == LaunchRecord::Single)
    return false;
  return JoinsAHost(options) || launch.connection == LaunchRecord::TCP;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KOB_ROUTER_HELPER_INSIDE
  // kob started again as its own router helper (by kob, through its pipes):
  // before anything else, and nothing of the panel.
  if (argc == 2 && strcmp(argv[1], RouterHelperOption) == 0) return RouterHelperMain();
#endif
  NoteOwnProgram(argv[0]);
  // The helper's file, once: the one that runs for the whole game.
  OpenRouterHelper();
  // The user's character set from the start, so that a word kob prints (an
  // option's error too, before the terminal is opened) keeps its letters in
  // a UTF-8 locale. Number formats and the rest stay as in C.
  setlocale(LC_CTYPE, "");
  // A file-size limit (ulimit -f) must not end kob in the middle of a save:
  // with SIGXFSZ caught, the write that goes over it fails with EFBIG
  // instead, and the save is given up as on a full disk. Caught rather than
  // ignored, so the programs a runner starts get the default action back.
  SetSignalAction(SIGXFSZ, IgnoreFileTooLarge);
  // kob's own options are settled before the terminal is touched.
  std::vector<char*> gameArgs;
  const OwnOptions own = ParseOwnOptions(argc, argv, gameArgs);
  switch (own.action) {
    case OwnOptions::Help:
      fputs(UsageText().c_str(), stdout);
      return 0;
    case OwnOptions::Version:
      fputs(VersionLine().c_str(), stdout);
      return 0;
    case OwnOptions::Bad:
      fputs(BadOptionText(own).c_str(), stderr);
      return 2;
    case OwnOptions::Panel:
      break;
  }
  for (const std::string& note : own.notes) fprintf(stderr, "kob: %s\n", note.c_str());

  // The runners are handed the panel's picker for --join's choice, and
  // its question and bar for a fetch of the host's WAD files.
  RunOptions run = own.run;
  run.pickGame = PickJoinGame;
  run.askFetch = AskToFetch;
  run.watchFetch = WatchFetch;
  std::string why;
  const bool terminal = ConsoleOpenTerminal(why);
  if (!terminal && !run.serve) {
    fprintf(stderr, "kob: %s\n", why.c_str());
    return 1;
  }

  ProcessValues process;
  process._argc = static_cast<int>(gameArgs.size());
  gameArgs.push_back(nullptr);
  process._pargv = gameArgs.data();
  process.connectionFromHost = JoinsAHost(run);
  LaunchRecord launched;
  if (terminal) {
    process.Verbose = process._argc > 1 && strcmp(process._pargv[1], "-verbose") == 0;
    if (process.Verbose) {
      for (int i = 1; i < process._argc; ++i) tty_printf("-> %s <-", process._pargv[i]);
      getch();
    }
    Settings settings;
    WindowList Lista = InitVORTAN(settings, process);
    if (std::optional<LaunchRecord> chosen = MainLoop(Lista, settings, process)) launched = *chosen;
    EndVORTAN(Lista, settings, process);
    ConsoleClose();
    // The panel covered the notes printed before it: once more, where the
    // terminal shows them after the panel.
    for (const std::string& note : own.notes) fprintf(stderr, "kob: %s\n", note.c_str());
  } else {
    // kob --serve runs unattended too, as a service: KOB.CFG's settings as
    // F2 would take them, and every line on stderr, the relay's too.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (const int status = LaunchWithoutPanel(run, process, launched)) return status;
  }

  if (launched.connection == LaunchRecord::None) return 0;
  if (TellsLaunchWhenSettled(launched, run))
    run.tellLaunch = TellLaunch;
  else
    TellLaunch(launched, run);
  if (run.serve) return RunRelay(launched, run);
  switch (run.runner) {
    case RunOptions::DosBox:
      return RunDosBox(launched, run);
    case RunOptions::Native:
      return RunNative(launched, run);
    case RunOptions::NoRunner:
      break;
  }
  return 0;
}
