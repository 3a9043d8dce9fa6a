#include "panel/vortan.h"

#include <cstdio>
#include <cstdlib>

#include "conio/conio.h"
#include "conio/console.h"
#include "files/config.h"
#include "panel/settings.h"

// The panel frame. Built before main runs, so it saves the screen as it was
// when the program started.
Window MainWindow(5, 2, 70, 21, WinFrame | WinShadow | WinSaveBackground, 15, 4, KOB_FRAME);

WindowList InitVORTAN() {
  ReadConfig();
  CurX = static_cast<int16_t>(wherex());
  CurY = static_cast<int16_t>(wherey());

  // Start-up empties the batch file, so a panel left with Esc launches nothing.
  FILE* bat = fopen("KOBLAN.BAT", "wb");
  if (!bat) Error("KOB Error: Couldn't open KOBLAN.bat file\n");
  fclose(bat);

  _setcursortype(0);
  MainWindow.DrawWindow();

  WindowList WList = InitWindowList();
  if (!WList) Error("KOB Error: Couldn't initialize Main Window\n");
  for (int i = 0; i < ItemCount; ++i) WList[i]->State = *FlagOfItem(i);

  DrawPanel(WList);
  return WList;
}

int EndVORTAN(WindowList WList) {
  MainWindow.CloseWindow();
  FinishWindowList(WList);
  textcolor(15);
  textbackground(0);
  _setcursortype(2);
  WriteConfig();
  gotoxy(CurX, CurY);
  return 0;
}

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
  exit(0);
}
