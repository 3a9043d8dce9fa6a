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

std::vector<std::string> JoinPickerRows(const std::vector<std::vector<std::string>>& rows, size_t width) {
  // The widest of each column, and the column's text padded to it.
  std::vector<size_t> widths;
  for (const std::vector<std::string>& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  if (widths.empty()) return std::vector<std::string>(rows.size());
  // The first column gives way, so that what the others say stays in view.
  size_t rest = 0;
  for (size_t i = 1; i < widths.size(); ++i) rest += widths[i] + 2;
  widths[0] = std::min(widths[0], width > rest + 4 ? width - rest : 4);
  std::vector<std::string> shown;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      std::string field = row[i];
      // A first field cut ends in "~", so that a cut address reads as no other.
      if (field.size() > widths[i]) field = field.substr(0, widths[i] - 1) + "~";
      if (i + 1 < row.size()) field.resize(widths[i] + 2, ' ');
      line += field;
    }
    shown.push_back(line.substr(0, width));
  }
  return shown;
}

int PickJoinGame(const std::vector<std::vector<std::string>>& games) {
  const size_t count = std::min(games.size(), RowList().size() - 1);
  // As many columns as the rows need to fit on the screen, each as wide as
  // the picker's window allows.
  const int columns = count <= PickerRowsInOneColumn ? 1 : count <= 2 * PickerRowsInOneColumn ? 2 : 4;
  const std::vector<std::string> shown = JoinPickerRows(games, static_cast<size_t>(PickerNameWidth(columns)));
  RowList names;
  std::copy(shown.begin(), shown.begin() + static_cast<long>(count), names.begin());
  int16_t marks[64], picked[64];
  std::fill(std::begin(marks), std::end(marks), int16_t{-1});
  if (count == 1) marks[0] = 0;  // the only game, switched on: one key takes it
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
  MenuWindowSelec("Select the game to join. ESC to finish", names, marks, picked, 1, 1, columns);
  frame.CloseWindow();
  _setcursortype(2);
  return picked[0];
}
