// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/pickers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "conio/conio.h"
#include "files/listfile.h"
#include "panel/options.h"
#include "version.h"
#include "window/menu.h"
#include "window/window.h"

using namespace conio;

namespace {

// One key press, not echoed and not used; an extended key is read whole.
void WaitForKey() {
  if (getch() == 0) getch();
}

const char* const OthersTitles[] = {
    "Select the other computer. ESC to finish",
    "Select 2 other computers. ESC to finish",
    "Select 3 other computers. ESC to finish",
};

}  // namespace

int SelectWads(Settings& settings) {
  RowList Lista;
  LeeWads("KOB.LST", Lista);
  // The picker shows the labels only.
  for (std::string& row : Lista) {
    std::vector<std::string> words = SplitWords(row);
    if (!words.empty()) row = words[0];
  }
  MenuWindowSelec("Select the WADS you want. ESC to finish", Lista, settings._Wads, settings._Wads, -1, 1);
  return 0;
}

int PickOwnComputer(const RowList& names) {
  int16_t Destino[64];
  Destino[0] = -1;
  MenuWindowSelec("Select your computer. ESC to finish", names, Destino, Destino, 1, 0);
  return Destino[0];
}

std::vector<int> PickOtherComputers(const RowList& names, int others, int own) {
  // The marks start with the user's own computer, which cannot be taken.
  int16_t Destino[64];
  Destino[0] = static_cast<int16_t>(own);
  Destino[1] = -1;
  MenuWindowSelec(OthersTitles[others - 1], names, Destino, Destino, others, 0);
  std::vector<int> picked;
  for (int i = 0; i < 64 && Destino[i] != -1; ++i) picked.push_back(Destino[i]);
  return picked;
}

void ShowNotice(const std::string& line) {
  Window notice(15, 9, 50, 6, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);
  notice.DrawWindow();
  notice.WinCenter(0, 2, WHITE, RED, line.c_str());
  notice.WinCenter(0, 4, WHITE, RED, "Press any key");
  WaitForKey();
  notice.CloseWindow();
}

int PickJoinGame(const std::vector<std::string>& shown) {
  RowList names;
  for (size_t i = 0; i < shown.size() && i + 1 < names.size(); ++i) names[i] = shown[i];
  int16_t marks[64], picked[64];
  std::fill(std::begin(marks), std::end(marks), int16_t{-1});
  picked[0] = -1;
  // On a frame of the panel's own (its screen is gone), as the computers of
  // a TCP/IP game are picked on the panel.
  textattr(LIGHTGRAY);
  clrscr();
  _setcursortype(0);
  const Window& panel = MainWindow;
  Window frame(panel.X, panel.Y, panel.A, panel.H, panel.Attrib, panel.CFor, panel.CBak, panel.Border);
  frame.DrawWindow();
  frame.WinCenter(1, 1, BLACK, WHITE, (std::string("    KOB V ") + KobVersion).c_str());
  // Esc closes at any time: with one game on, that one; with none, none.
  MenuWindowSelec("Select the game to join. ESC to finish", names, marks, picked, 1, 1);
  frame.CloseWindow();
  _setcursortype(2);
  return picked[0];
}
