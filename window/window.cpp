// SPDX-License-Identifier: GPL-2.0-or-later
// Framed, shadowed windows that keep the screen under them, and the selectable items.
#include "window/window.h"

#include <cstring>
#include <new>

#include "conio/conio.h"

using namespace conio;

namespace {

// Draws boxes and selectable items straight onto the text screen and removes them again from a
// copy of the whole screen. With WinSaveBackground set the constructor takes that copy, so a
// window must be built before its content is drawn, and overlapping windows must close in reverse
// order. Items keep no copy; they repaint themselves after each change of state or focus and
// vanish when the window around them restores the screen. Drawing a box or item changes the
// console's current colours, while WinPrint and WinCenter put them back. A cell takes two bytes,
// character then attribute.
constexpr int ScreenBytes = ScreenWidth * ScreenHeight * 2;

// Writes text literally at the cursor: a '%' in it is an ordinary character.
void Write(const char* text) { cprintf("%s", text); }

}  // namespace

void Message(const char* text) {
  tty_printf("%s", text);
  getch();
}

Window::Window(int PX, int PY, int AN, int AL, int ATTR, int C1, int C2, const char* Borde)
    : X(PX), Y(PY), A(AN), H(AL), CFor(C1), CBak(C2), Attrib(static_cast<unsigned char>(ATTR)) {
  strncpy(Border, Borde, sizeof Border - 1);
  Border[sizeof Border - 1] = '\0';
  if (Attrib & WinSaveBackground) {
    if (SaveBackground() != 0) Message("Window::DrawWindow : Couldn't save bakground");
  }
}

int Window::DrawWindow() {
  // Only the background is set here, so without WinFrame the blanks keep whatever foreground was
  // current.
  textbackground(CBak);
  for (int y = Y; y <= Y + H; ++y)
    for (int x = X; x <= X + A; ++x) {
      gotoxy(x, y);
      Write(" ");
    }
  if (Attrib & WinFrame) {
    textcolor(CFor);
    // Border runs clockwise from the top left, so index 3 is the bottom left corner and index 2
    // the bottom right. Each character becomes a one-character string because Write takes text.
    const char corner[4][2] = {{Border[0], 0}, {Border[1], 0}, {Border[2], 0}, {Border[3], 0}};
    const char top[2] = {Border[4], 0}, side[2] = {Border[5], 0}, bottom[2] = {Border[6], 0};
    gotoxy(X, Y);
    Write(corner[0]);
    gotoxy(X + A, Y);
    Write(corner[1]);
    gotoxy(X, Y + H);
    Write(corner[3]);
    gotoxy(X + A, Y + H);
    Write(corner[2]);
    for (int x = X + 1; x <= X + A - 1; ++x) {
      gotoxy(x, Y);
      Write(top);
      gotoxy(x, Y + H);
      Write(bottom);
    }
    for (int y = Y + 1; y <= Y + H - 1; ++y) {
      gotoxy(X, y);
      Write(side);
      gotoxy(X + A, y);
      Write(side);
    }
  }
  if (Attrib & WinShadow) {
    std::unique_ptr<unsigned char[]> Sombra(new (std::nothrow) unsigned char[ScreenBytes]);
    if (!Sombra) {
      Message("Window::DrawWindow : Not enough memory for shadow");
      return -1;
    }
    // Read after the box is drawn, so writing the buffer back keeps the box and changes only the
    // shadow cells.
    gettext(1, 1, ScreenWidth, ScreenHeight, Sombra.get());
    // Dark grey on black, characters kept. A shadow reaching past the edge of
    // the screen is cut there.
    auto darken = [&](int x, int y) {
      // Without the column check, x = 81 would land on column 1 of the next row. The final + 1
      // picks the attribute byte: (76, 24) gives (23 * 80 + 75) * 2 + 1 = 3831.
      if (x >= 1 && x <= ScreenWidth && y >= 1 && y <= ScreenHeight)
        Sombra[((y - 1) * ScreenWidth + (x - 1)) * 2 + 1] = DARKGRAY;
    };
    for (int x = X + 1; x <= X + A + 1; ++x) darken(x, Y + H + 1);
    for (int y = Y + 1; y <= Y + H + 1; ++y) darken(X + A + 1, y);
    puttext(1, 1, ScreenWidth, ScreenHeight, Sombra.get());
  }
  return 0;
}

int Window::CloseWindow() {
  if (Attrib & WinSaveBackground) {
    // Loading releases the copy, so a second close finds none, shows the messages and returns -1.
    if (LoadBackground() != 0) {
      Message("Window::CloseWindow : Error closing window");
      return -1;
    }
  }
  return 0;
}

int Window::WinPrint(int OX, int OY, int COL, int BAK, const char* STR) {
  text_info TInfoAnt;
  gettextinfo(&TInfoAnt);
  textcolor(COL);
  textbackground(BAK);
  gotoxy(X + OX, Y + OY);
  Write(STR);
  textattr(TInfoAnt.attribute);
  return 0;
}

int Window::WinCenter(int Mode, int OY, int COL, int BAK, const char* STR) {
  text_info TInfoAnt;
  gettextinfo(&TInfoAnt);
  textcolor(COL);
  textbackground(BAK);
  if (Mode == 1) {
    gotoxy(X + 1, Y + OY);
    for (int i = 0; i < A - 1; ++i) Write(" ");
  }
  // With X = 3, A = 74 and 24 characters, the text starts at 3 + 50 / 2 = 28.
  int L = static_cast<int>(strlen(STR));
  // A text wider than the window starts at the screen's first column at most.
  int column = X + (A - L) / 2;
  gotoxy(column < 1 ? 1 : column, Y + OY);
  Write(STR);
  textattr(TInfoAnt.attribute);
  return 0;
}

int Window::SaveBackground() {
  Background.reset(new (std::nothrow) unsigned char[ScreenBytes]);
  if (!Background) {
    Message("Window::SaveBackground : Not enough memory\n");
    return -1;
  }
  gettext(1, 1, ScreenWidth, ScreenHeight, Background.get());
  return 0;
}

int Window::LoadBackground() {
  if (!Background) {
    Message("Window::LoadBackground : Background can't be NULL");
    return -1;
  }
  puttext(1, 1, ScreenWidth, ScreenHeight, Background.get());
  Background.reset();
  return 0;
}

SelectWindow::SelectWindow(int PX, int PY, int AN, int AL, int ATTR, int C1, int C2, const char* Borde,
                           const char* _Texto, const char* _MenAsociado)
    : Window(PX, PY, AN, AL, ATTR, C1, C2, Borde), Texto(_Texto), State(0), _Focus(0), MensajeAsociado(_MenAsociado) {}

// Not virtual: the methods below reach this version, but a call through a Window reference draws a
// plain box instead.
int SelectWindow::DrawWindow() {
  textbackground(CBak);
  highvideo();
  for (int y = Y; y <= Y + H; ++y)
    for (int x = X; x <= X + A; ++x) {
      gotoxy(x, y);
      Write(" ");
    }
  gotoxy(X, Y);
  if (State == 0) {
    textcolor(CFor);
    Write("( ) ");
  } else if (State == 1) {
    textcolor(CFor);
    Write("(");
    textcolor(YELLOW);
    Write("*");
    textcolor(CFor);
    Write(") ");
  }
  if (_Focus == 0) {
    Write(Texto.c_str());
  } else if (_Focus == 1) {
    textcolor(CFor);
    // A background has only three colour bits, so WHITE (15) shows as light grey (7).
    textbackground(WHITE);
    Write(Texto.c_str());
  }
  lowvideo();
  return 0;
}

int SelectWindow::Toggle() {
  if (State == 0)
    State = 1;
  else if (State == 1)
    State = 0;
  return DrawWindow();
}

int SelectWindow::Select() {
  State = 1;
  return DrawWindow();
}

int SelectWindow::Unselect() {
  State = 0;
  return DrawWindow();
}

int SelectWindow::Focus(int Foc) {
  _Focus = static_cast<int16_t>(Foc);
  return DrawWindow();
}

int SelectWindow::CloseWindow() { return 0; }
