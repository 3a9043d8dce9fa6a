// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up (settings read, KOBLAN.BAT emptied, panel drawn) and shutdown (settings saved).
#include "app/vortan.h"

#include <string>

#include "conio/conio.h"
#include "conio/error.h"
#include "files/config.h"
#include "files/dosfile.h"

using namespace conio;

void LoadSettings(Settings& settings) {
  ReadConfig(settings);
  const std::string message = ConfigReadMessage();
  if (message.empty()) return;
  gotoxy(1, 25);
  tty_printf("%s", message.c_str());
}

WindowList InitVORTAN(Settings& settings, ProcessValues& process) {
  LoadSettings(settings);
  process.CurX = static_cast<int16_t>(wherex());
  process.CurY = static_cast<int16_t>(wherey());

  _setcursortype(0);
  MainWindow.DrawWindow();

  WindowList WList = InitSettingsWindowList(settings);
  if (!WList) Error("KOB Error: Couldn't initialize Main Window\n");

  DrawPanel(WList, settings);
  // The first frame goes out now, as the main loop first shows it (the focus
  // on the first item; a wait of no time shows the screen), and then
  // start-up empties the batch file, so a panel left with Esc launches
  // nothing: before any key is read, and before an Error would save the
  // settings.
  WList[ItemSerial]->Focus(1);
  DrawHelpLine(WList[ItemSerial]);
  delay(0);
  int error;
  if (!EmptyBatchFile(error)) {
    FinishWindowList(WList);  // the end is here: nothing of the panel stays behind
    Error(WithReason("KOB Error: Couldn't open KOBLAN.bat file\n", "KOBLAN.BAT", error).c_str());
  }

  // An Error that ends the run once the panel is up keeps the session's
  // choices, as Esc does (a write-protected KOB.CFG is left alone there too).
  SetErrorHook([&settings] { WriteConfig(settings); });
  return WList;
}

int EndVORTAN(WindowList WList, const Settings& settings, const ProcessValues& process) {
  SetErrorHook(nullptr);  // saved below
  MainWindow.CloseWindow();
  FinishWindowList(WList);
  textcolor(WHITE);
  textbackground(BLACK);
  _setcursortype(2);
  WriteConfig(settings);
  gotoxy(process.CurX, process.CurY);
  return 0;
}
