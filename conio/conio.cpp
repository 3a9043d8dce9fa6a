// SPDX-License-Identifier: GPL-2.0-or-later
// The console calls over the in-memory screen model.
#include "conio/conio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "conio/console.h"
#include "conio/errorhooks.h"

namespace {

// Light grey on black: the attribute a DOS screen starts with and scrolls in.
constexpr uint8_t NormalAttribute = conio::LIGHTGRAY;

constexpr ScreenModel BlankScreen() {
  ScreenModel blank{};
  for (auto& row : blank.cell)
    for (auto& cell : row) {
      cell[0] = ' ';
      cell[1] = NormalAttribute;
    }
  blank.curx = blank.cury = 1;
  blank.attr = NormalAttribute;
  blank.cursorVisible = true;
  return blank;
}

// Constant-initialized, so windows built before main (the panel frame) see
// the blank screen.
ScreenModel screen = BlankScreen();
ConsoleDevice* device = nullptr;
int pendingScan = -1;  // second half of an extended key, -1 when none
std::vector<std::string> exitNotes;

bool OnScreen(int x, int y) { return x >= 1 && x <= ScreenWidth && y >= 1 && y <= ScreenHeight; }

uint8_t* Cell(int x, int y) { return screen.cell[y - 1][x - 1]; }

void ScrollUp() {
  memmove(screen.cell[0], screen.cell[1], sizeof(screen.cell[0]) * (ScreenHeight - 1));
  for (int x = 1; x <= ScreenWidth; ++x) {
    Cell(x, ScreenHeight)[0] = ' ';
    Cell(x, ScreenHeight)[1] = NormalAttribute;
  }
}

// Moves the cursor to the start of the next row, scrolling at the bottom.
void NewLine() {
  screen.curx = 1;
  if (screen.cury == ScreenHeight)
    ScrollUp();
  else
    ++screen.cury;
}

// One character of console output. keepAttribute: teletype output, which
// leaves the cell's attribute as it is.
void PutChar(unsigned char c, bool keepAttribute) {
  switch (c) {
    case '\n':
      if (keepAttribute) {
        NewLine();
      } else if (screen.cury == ScreenHeight) {
        ScrollUp();
      } else {
        ++screen.cury;
      }
      return;
    case '\r':
      screen.curx = 1;
      return;
    case '\a':
      if (device) device->Bell();
      return;
    case '\b':
      if (screen.curx > 1) --screen.curx;
      return;
    case '\t':
      // Teletype output expands a tab with blanks to the next multiple of 8
      // columns, as the DOS console does; console output shows its glyph.
      if (keepAttribute) {
        do PutChar(' ', true);
        while ((screen.curx - 1) % 8 != 0);
        return;
      }
      break;
  }
  uint8_t* cell = Cell(screen.curx, screen.cury);
  cell[0] = c;
  if (!keepAttribute) cell[1] = screen.attr;
  if (screen.curx < ScreenWidth) {
    ++screen.curx;
  } else if (keepAttribute) {
    NewLine();
  } else {
    // Console output wraps to the next row but never scrolls the panel away.
    screen.curx = 1;
    if (screen.cury < ScreenHeight) ++screen.cury;
  }
}

// The formatting shared by cprintf and tty_printf: "%s", "%c", "%i", "%d",
// "%%". Anything else after a '%' is written as it stands.
std::string Format(const char* format, va_list args) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 's': {
        const char* s = va_arg(args, const char*);
        out += s ? s : "(null)";
        break;
      }
      case 'c':
        out += static_cast<char>(va_arg(args, int));
        break;
      case 'i':
      case 'd':
        out += std::to_string(va_arg(args, int));
        break;
      case '%':
        out += '%';
        break;
      case '\0':
        out += '%';
        return out;
      default:
        out += '%';
        out += *p;
    }
  }
  return out;
}

// Formats and writes at the cursor; the count of characters written.
int Print(bool keepAttribute, const char* format, va_list args) {
  const std::string text = Format(format, args);
  for (unsigned char c : text) PutChar(c, keepAttribute);
  return static_cast<int>(text.size());
}

int ReadDeviceKey() {
  if (!device) throw std::runtime_error("console: no device to read a key from");
  return device->ReadKey(screen);
}

}  // namespace

bool RowIsBlank(const ScreenModel& model, int y) {
  for (const auto& cell : model.cell[y - 1]) {
    bool blankChar = cell[0] == ' ' || cell[0] == 0 || cell[0] == 0xFF;
    if (!blankChar || (cell[1] & 0x70) != 0) return false;
  }
  return true;
}

int FirstShownRow(const ScreenModel& model, int rows) {
  if (rows >= ScreenHeight) return 1;
  // One row must go (rows below 24 get the notice instead). Row 1 goes unless
  // it holds something and row 25 is empty, or the cursor (where teletype
  // output goes on) stands on row 1.
  bool topBlank = RowIsBlank(model, 1);
  bool bottomBlank = RowIsBlank(model, ScreenHeight);
  if (!topBlank && (bottomBlank || model.cury == 1)) return 1;
  return ScreenHeight - rows + 1;
}

void ConsoleUse(ConsoleDevice* d) { device = d; }
ConsoleDevice* ConsoleCurrent() { return device; }
const ScreenModel& ConsoleModel() { return screen; }

void ConsoleReset() {
  screen = BlankScreen();
  pendingScan = -1;
  exitNotes.clear();
  SetErrorHook(nullptr);
}

void ConsoleNoteAfterExit(const std::string& line) { exitNotes.push_back(line); }

void ConsoleClose() {
  if (device) {
    ConsoleDevice* d = device;
    device = nullptr;
    d->Close(screen);
  }
  for (const std::string& note : exitNotes) fprintf(stderr, "%s\n", note.c_str());
  exitNotes.clear();
}

namespace conio {

void gotoxy(int x, int y) {
  if (!OnScreen(x, y)) return;
  screen.curx = x;
  screen.cury = y;
}

int wherex() { return screen.curx; }
int wherey() { return screen.cury; }

void textcolor(int k) { screen.attr = (screen.attr & 0x70) | (k & 0x8F); }
void textbackground(int k) { screen.attr = (screen.attr & 0x8F) | ((k & 7) << 4); }
void textattr(int a) { screen.attr = static_cast<uint8_t>(a); }
void highvideo() { screen.attr |= 0x08; }
void lowvideo() { screen.attr &= ~0x08; }

void clrscr() {
  for (int y = 1; y <= ScreenHeight; ++y)
    for (int x = 1; x <= ScreenWidth; ++x) {
      Cell(x, y)[0] = ' ';
      Cell(x, y)[1] = screen.attr;
    }
  screen.curx = screen.cury = 1;
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = Print(false, format, args);
  va_end(args);
  return written;
}

int tty_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = Print(true, format, args);
  va_end(args);
  return written;
}

int gettext(int left, int top, int right, int bottom, void* buffer) {
  if (!OnScreen(left, top) || !OnScreen(right, bottom) || left > right || top > bottom) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      *out++ = Cell(x, y)[0];
      *out++ = Cell(x, y)[1];
    }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* buffer) {
  if (!OnScreen(left, top) || !OnScreen(right, bottom) || left > right || top > bottom) return 0;
  auto* in = static_cast<const uint8_t*>(buffer);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      Cell(x, y)[0] = *in++;
      Cell(x, y)[1] = *in++;
    }
  return 1;
}

void gettextinfo(text_info* info) {
  info->winleft = 1;
  info->wintop = 1;
  info->winright = ScreenWidth;
  info->winbottom = ScreenHeight;
  info->attribute = screen.attr;
  info->normattr = NormalAttribute;
  info->currmode = 3;  // 80x25 colour text
  info->screenheight = ScreenHeight;
  info->screenwidth = ScreenWidth;
  info->curx = static_cast<unsigned char>(screen.curx);
  info->cury = static_cast<unsigned char>(screen.cury);
}

void _setcursortype(int t) {
  if (t == 0) screen.cursorVisible = false;
  if (t == 2) screen.cursorVisible = true;
}

int kbhit() {
  if (pendingScan >= 0) return 1;
  return device && device->KeyReady(screen) ? 1 : 0;
}

int getch() {
  if (pendingScan >= 0) {
    int scan = pendingScan;
    pendingScan = -1;
    return scan;
  }
  int key = ReadDeviceKey();
  if (key >= ExtendedKey) {
    pendingScan = key - ExtendedKey;
    return 0;
  }
  return key & 0xFF;
}

char* cgets(char* buffer) {
  int limit = static_cast<unsigned char>(buffer[0]);
  int count = 0;
  for (;;) {
    int key = getch();
    if (key == 0) {
      // Extended key: Left erases like Backspace, the others are ignored.
      if (getch() != ScanLeft) continue;
      key = KeyBackspace;
    }
    if (key == KeyEnter) break;
    if (key == KeyBackspace) {
      if (count > 0) {
        --count;
        cprintf("\b \b");
      }
      continue;
    }
    if (count < limit - 1) {
      buffer[2 + count++] = static_cast<char>(key);
      PutChar(static_cast<unsigned char>(key), false);
    }
  }
  buffer[1] = static_cast<char>(count);
  buffer[2 + count] = '\0';
  return buffer + 2;
}

void sound(int) {
  if (device) device->Bell();
}

void delay(int ms) {
  if (device) device->Sleep(ms);
}

void nosound() {}

}  // namespace conio

int ReadKey() {
  while (!conio::kbhit()) {
  }
  int key = conio::getch();
  if (key == 0) return conio::getch() * 256;
  return key;
}
