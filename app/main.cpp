// KOB: the set-up panel for DOOM, DOOM 2, HERETIC and HEXEN games.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mainloop.h"
#include "app/vortan.h"
#include "conio/conio.h"
#include "conio/console.h"
#include "panel/settings.h"

int main(int argc, char** argv) {
  SetDefaultSettings();
  std::string why;
  if (!ConsoleOpenTerminal(why)) {
    fprintf(stderr, "kob: %s\n", why.c_str());
    return 1;
  }

  _argc = argc;
  _pargv = argv;
  Verbose = argc > 1 && strcmp(argv[1], "-verbose") == 0;
  if (Verbose) {
    for (int i = 1; i < _argc; ++i) tty_printf("-> %s <-", _pargv[i]);
    getch();
  }

  WindowList Lista = InitVORTAN();
  MainLoop(Lista);
  EndVORTAN(Lista);
  ConsoleClose();
  return 0;
}
