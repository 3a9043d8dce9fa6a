// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/pickers.h"

#include <cstdint>

#include "conio/conio.h"
#include "files/listfile.h"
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
