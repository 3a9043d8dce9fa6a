// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up (settings read, KOBLAN.BAT emptied, panel drawn) and shutdown (settings saved).
#include "app/vortan.h"

#include "conio/conio.h"
#include "conio/error.h"
#include "files/config.h"
#include "files/dosfile.h"
#include "panel/settings.h"

using namespace conio;

namespace {

// An Error that ends the run once the panel is up keeps the session's
// choices, as Esc does (a write-protected KOB.CFG is left alone there too).
void SaveSettingsBeforeError() { WriteConfig(); }

}  // namespace

WindowList InitVORTAN() {
  ReadConfig();
  CurX = static_cast<int16_t>(wherex());
  CurY = static_cast<int16_t>(wherey());

  // Start-up empties the batch file, so a panel left with Esc launches nothing.
  int error;
  if (!EmptyBatchFile(error))
    Error(WithReason("KOB Error: Couldn't open KOBLAN.bat file\n", "KOBLAN.BAT", error).c_str());

  _setcursortype(0);
  MainWindow.DrawWindow();

  WindowList WList = InitSettingsWindowList();
  if (!WList) Error("KOB Error: Couldn't initialize Main Window\n");

  DrawPanel(WList);
  SetErrorHook(SaveSettingsBeforeError);
  return WList;
}

int EndVORTAN(WindowList WList) {
  SetErrorHook(nullptr);  // saved below
  MainWindow.CloseWindow();
  FinishWindowList(WList);
  textcolor(WHITE);
  textbackground(BLACK);
  _setcursortype(2);
  WriteConfig();
  gotoxy(CurX, CurY);
  return 0;
}
