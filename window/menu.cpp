// SPDX-License-Identifier: GPL-2.0-or-later
// The modal list picker: up to 63 names in four columns, switched on and off.
#include "window/menu.h"

#include <memory>

#include "conio/conio.h"
#include "window/window.h"

using namespace conio;

namespace {

constexpr int MaxEntries = 64;
// The window's inside, shared by the columns; each entry's marker takes 4.
constexpr int InsideWidth = 72;
constexpr int MarkerWidth = 4;

void Beep() {
  sound(50);
  delay(100);
  nosound();
}

bool IsMarked(const int16_t* marks, int index) {
  for (int i = 0; i < MaxEntries && marks[i] != -1; ++i)
    if (marks[i] == index) return true;
  return false;
}

}  // namespace

// A name longer than its column is cut there, so it never runs into the
// marker of the next column or over the frame: 14 characters of four
// columns.
int PickerNameWidth(int columns) { return InsideWidth / columns - MarkerWidth; }

int MenuWindowSelec(const char* Titulo, const RowList& ListaNombres, int16_t* ListaMascara, int16_t* Destino,
                    int NElementos, int Memoria, int Columns) {
  // One index of the result is kept for the closing -1, so at most 63
  // entries are shown (the list readers give at most 62).
  int N = 0;
  while (N < MaxEntries - 1 && !ListaNombres[N].empty()) ++N;
  if (NElementos >= 0) ListaMascara[NElementos] = -1;
  if (N == 0) return -1;

  if (Columns != 1 && Columns != 2) Columns = 4;
  const int H = N / Columns + 6;
  const int R = N / Columns + 1;
  const int columnWidth = InsideWidth / Columns;
  Window MenuWindow(3, (25 - H) / 2, 74, H, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);
  MenuWindow.DrawWindow();

  std::unique_ptr<SelectWindow> TablaElementos[MaxEntries];
  for (int i = 0; i < N; ++i) {
    bool marked = IsMarked(ListaMascara, i);
    int colour = marked && Memoria == 0 ? YELLOW : WHITE;
    std::string name = ListaNombres[i].substr(0, static_cast<size_t>(PickerNameWidth(Columns)));
    TablaElementos[i] =
        std::make_unique<SelectWindow>(MenuWindow.X + 1 + columnWidth * (i / R), MenuWindow.Y + 3 + (i % R), 10, 0, 0,
                                       colour, RED, "", name.c_str(), "Toggle option with SPACE");
    if (marked && Memoria != 0) TablaElementos[i]->State = 1;
    TablaElementos[i]->DrawWindow();
  }
  MenuWindow.WinCenter(1, 1, BLACK, WHITE, Titulo);

  int focus = 0;
  int Seleccionados = 0;
  TablaElementos[0]->Focus(1);
  MenuWindow.WinCenter(1, H - 1, BLACK, WHITE, TablaElementos[0]->MensajeAsociado.c_str());

  for (;;) {
    int Key = ReadKey();
    int next = focus;
    if (Key == KeyUp && focus > 0) next = focus - 1;
    if (Key == KeyDown && focus < N - 1) next = focus + 1;
    if (Key == KeyLeft && focus >= R) next = focus - R;
    if (Key == KeyRight && focus + R <= N - 1) next = focus + R;
    if (next != focus) {
      TablaElementos[focus]->Focus(0);
      focus = next;
    }
    if (Key == KeySpace || Key == KeyEnter) {
      SelectWindow& entry = *TablaElementos[focus];
      if (IsMarked(ListaMascara, focus) && Memoria == 0) {
        Beep();
      } else if (entry.State == 1 || (entry.State == 0 && Seleccionados != NElementos) || NElementos == -1) {
        entry.Toggle();
        Seleccionados += entry.State == 1 ? 1 : -1;
      } else {
        Beep();
      }
    }
    TablaElementos[focus]->Focus(1);
    MenuWindow.WinCenter(1, H - 1, BLACK, WHITE, TablaElementos[focus]->MensajeAsociado.c_str());
    if (Key == KeyEsc && (Memoria != 0 || Seleccionados == NElementos)) break;
  }

  int count = 0;
  for (int i = 0; i < N; ++i)
    if (TablaElementos[i]->State == 1) Destino[count++] = static_cast<int16_t>(i);
  Destino[count] = -1;
  for (int i = 0; i < N; ++i) {
    TablaElementos[i]->CloseWindow();
    TablaElementos[i].reset();
  }
  MenuWindow.CloseWindow();
  return 0;
}
