// SPDX-License-Identifier: GPL-2.0-or-later
// The screen model behind the console calls, and the device that shows it.
#pragma once

#include <cstdint>
#include <string>

#include "conio/screen.h"

struct ScreenModel {
  // cell[y][x][0] is the CP437 character, cell[y][x][1] its attribute
  // (0-based indices here; the console calls take 1-based positions).
  uint8_t cell[ScreenHeight][ScreenWidth][2];
  int curx;  // 1-based
  int cury;
  uint8_t attr;
  bool cursorVisible;
};

// Key codes a device delivers: 0-255 for an ordinary key, ExtendedKey + scan
// code for an extended one.
constexpr int ExtendedKey = 0x100;
// The code a device delivers for the extended key of that scan code.
constexpr int Extended(int scan) { return ExtendedKey + scan; }

// A way to show the model and to read keys: the real terminal, or the
// scripted console of the tests.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Returns true when a key waits; may first show the model and wait a
  // little, so a polling loop does not spin.
  virtual bool KeyReady(const ScreenModel& screen) = 0;
  // Shows the model and blocks until a key comes.
  virtual int ReadKey(const ScreenModel& screen) = 0;
  virtual void Bell() = 0;
  virtual void Sleep(int ms) = 0;
  // Gives the device back (the terminal restored). Called once at the end.
  virtual void Close(const ScreenModel& screen) = 0;
};

// Whether a row of the model shows nothing: blanks on a black background.
bool RowIsBlank(const ScreenModel& model, int y);
// The first model row a terminal of `rows` rows shows when it has fewer than
// the model's 25: the panel leaves row 1 blank and teletype output fills the
// screen from the top or scrolls at the bottom, so the row that goes is the
// one that holds nothing, or the one away from the cursor.
int FirstShownRow(const ScreenModel& model, int rows);

// Puts a device in charge (the console does not own it); null for none, in
// which case key reads fail and output only changes the model.
void ConsoleUse(ConsoleDevice* device);
ConsoleDevice* ConsoleCurrent();
const ScreenModel& ConsoleModel();

// Blank screen (blanks, attribute 7), cursor at (1, 1) and shown, attribute 7,
// no pending scan code, no notes, no hook for Error.
void ConsoleReset();

// A line to print on stderr after the device has been given back, for what
// the user must still read when the panel is gone.
void ConsoleNoteAfterExit(const std::string& line);

// Closes the device (restoring the terminal), then prints the notes on
// stderr. Safe to call more than once.
void ConsoleClose();

// Opens the real terminal as the console device. Returns false with a reason
// when there is no usable terminal; nothing is changed then.
bool ConsoleOpenTerminal(std::string& why);
