// SPDX-License-Identifier: GPL-2.0-or-later
// KOB's text console: the DOS-style console calls over an 80x25 screen of
// cells in memory. Every output call writes into the screen model; the model
// is shown on the real device whenever the program waits for a key.
//
// The DOS calls live in namespace conio, so that they never meet their
// namesakes (curses has a getch, a clear, a move ...); a source that calls
// them says `using namespace conio;` and calls them by their DOS names.
#pragma once

#include "conio/scancodes.h"
#include "conio/screen.h"

namespace conio {

// The 16 DOS colours, as textcolor and textbackground take them (a
// background takes the first eight).
enum COLORS {
  BLACK,
  BLUE,
  GREEN,
  CYAN,
  RED,
  MAGENTA,
  BROWN,
  LIGHTGRAY,
  DARKGRAY,
  LIGHTBLUE,
  LIGHTGREEN,
  LIGHTCYAN,
  LIGHTRED,
  LIGHTMAGENTA,
  YELLOW,
  WHITE
};

struct text_info {
  unsigned char winleft, wintop, winright, winbottom;
  unsigned char attribute, normattr, currmode;
  unsigned char screenheight, screenwidth;
  unsigned char curx, cury;
};

void gotoxy(int x, int y);  // a position off the screen is ignored
int wherex();
int wherey();

void textcolor(int k);       // bits 0-3 and 7 of the attribute take those of k
void textbackground(int k);  // bits 4-6 take k & 7
void textattr(int a);
void highvideo();  // set bit 3
void lowvideo();   // clear bit 3
void clrscr();     // blank in the current attribute, cursor to (1, 1)

// Formatted output at the cursor in the current attribute. Knows "%s", "%c",
// "%i", "%d" and "%%"; the text of a "%s" argument is written literally.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard-output messages: teletype output at the cursor. Characters take
// the cell's attribute as it stands, a line feed goes to column 1 of the next
// row, and the bottom row scrolls the screen up.
int tty_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copy a rectangle of cells (character byte, attribute byte, row by row).
int gettext(int left, int top, int right, int bottom, void* buffer);
int puttext(int left, int top, int right, int bottom, const void* buffer);
void gettextinfo(text_info* info);

void _setcursortype(int t);  // 0 hides the cursor, 2 shows the normal one

int kbhit();  // non-zero while a key waits
int getch();  // next key, not echoed; an extended key gives 0, then its scan code

// Line input. buffer[0] holds the limit L; at most L - 1 characters are taken.
// The count goes to buffer[1], the text (NUL-terminated) starts at buffer[2].
char* cgets(char* buffer);

void sound(int hz);
void delay(int ms);
void nosound();

}  // namespace conio

// Key values as the loops form them: an ordinary key is its character code,
// an extended key its scan code times 256.
constexpr int KeyEsc = 27;
constexpr int KeyEnter = 13;
constexpr int KeySpace = 32;
constexpr int KeyBackspace = 8;
constexpr int KeyF1 = ScanF1 * 256;
constexpr int KeyF2 = ScanF2 * 256;
constexpr int KeyF3 = ScanF3 * 256;
constexpr int KeyUp = ScanUp * 256;
constexpr int KeyDown = ScanDown * 256;
constexpr int KeyLeft = ScanLeft * 256;
constexpr int KeyRight = ScanRight * 256;

// Polls kbhit until a key waits, then reads it with getch; an extended key is
// returned as its scan code times 256.
int ReadKey();
