// SPDX-License-Identifier: GPL-2.0-or-later
// Error, the fatal exit: the message on screen and on stderr, the terminal restored, status 1.
#include "conio/error.h"

#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "conio/console.h"

using namespace conio;

void Error(const char* MensajeError) {
  // A replaced exit never comes back; should one, the process ends below
  // all the same.
  if (ErrorExit replaced = ReplacedErrorExit()) replaced(MensajeError);
  if (ErrorHook hook = TakeErrorHook()) hook();
  _setcursortype(2);
  textcolor(LIGHTGRAY);
  textbackground(BLACK);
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
