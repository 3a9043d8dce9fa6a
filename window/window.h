// SPDX-License-Identifier: GPL-2.0-or-later
// Framed, shadowed text windows that save and restore the screen, and the
// selectable option items built on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The double-line frame: corners top left, top right, bottom right, bottom
// left, then top edge, side edges, bottom edge (code page 437).
#define KOB_FRAME "\xC9\xBB\xBC\xC8\xCD\xBA\xCD"

// Option bits of Window::Attrib.
constexpr int WinFrame = 1;
constexpr int WinShadow = 2;
constexpr int WinSaveBackground = 4;

// What the toolkit says when something goes wrong that it can go on from:
// the message as teletype output, then it waits for a key.
void Message(const char* text);

class Window {
 public:
  Window(int PX, int PY, int AN, int AL, int ATTR, int C1, int C2, const char* Borde);

  int DrawWindow();
  int CloseWindow();
  int WinPrint(int OX, int OY, int COL, int BAK, const char* STR);
  int WinCenter(int Mode, int OY, int COL, int BAK, const char* STR);
  int SaveBackground();
  int LoadBackground();

  int16_t X, Y;  // left column, top row
  int16_t A, H;  // width and height: the box spans columns X..X+A, rows Y..Y+H
  int16_t CFor;  // frame colour
  int16_t CBak;  // background colour
  unsigned char Attrib;
  char Border[8];
  std::unique_ptr<unsigned char[]> Background;  // 4000-byte screen copy, or null
};

class SelectWindow : public Window {
 public:
  SelectWindow(int PX, int PY, int AN, int AL, int ATTR, int C1, int C2, const char* Borde, const char* _Texto,
               const char* _MenAsociado);

  int DrawWindow();
  int Toggle();
  int Select();
  int Unselect();
  int Focus(int Foc);
  int CloseWindow();

  std::string Texto;            // caption
  int16_t State;                // 0 off, 1 on
  int16_t _Focus;               // 0 or 1
  std::string MensajeAsociado;  // help message
};
