// SPDX-License-Identifier: GPL-2.0-or-later
#include "conio/error.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "conio/conio.h"
#include "conio/console.h"

namespace {

void (*errorHook)() = nullptr;

}  // namespace

void SetErrorHook(void (*hook)()) { errorHook = hook; }

void Error(const char* MensajeError) {
  // Taken before it runs, so an Error inside it cannot come back to it.
  if (void (*hook)() = std::exchange(errorHook, nullptr)) hook();
  _setcursortype(2);
  textcolor(7);
  textbackground(0);
  clrscr();
  tty_printf("%s", MensajeError);
  gotoxy(1, 25);
  // The terminal comes back first, then the message is repeated where the
  // user can still read it.
  ConsoleClose();
  fprintf(stderr, "%s", MensajeError);
  fflush(stderr);
  exit(1);
}
