// SPDX-License-Identifier: GPL-2.0-or-later
#include "conio/error.h"

#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "conio/console.h"

void Error(const char* MensajeError) {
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
