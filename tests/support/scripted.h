// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted console for tests: keys come from a list, the screen model can
// be read, bells are counted, and waiting for a key once the list is used up
// throws ScriptExhausted instead of hanging.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "conio/console.h"

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("scripted console: waited for a key, none left") {}
};

class ScriptedConsole : public ConsoleDevice {
 public:
  // Installs itself as the console device and resets the model.
  ScriptedConsole();
  ~ScriptedConsole() override;

  // Key values as the loops see them: a character code, or an extended key
  // as scan code * 256 (KeyUp, KeyF1, ...), which arrives as 0 then the scan.
  void Keys(std::initializer_list<int> keys);
  void Type(const std::string& text);  // each byte one key
  size_t KeysLeft() const { return keys_.size(); }

  // The screen: a row's 80 characters (1-based row), one cell, the cursor.
  static std::string Row(int y);
  static std::string Text(int x, int y, int length);
  static unsigned char Char(int x, int y);
  static unsigned char Attr(int x, int y);

  int bells = 0;
  int slept = 0;  // milliseconds asked for by delay
  bool closed = false;
  // When set, Close writes the screen rows to stderr (for tests of paths that
  // end the process).
  bool dumpOnClose = false;

  bool KeyReady(const ScreenModel& screen) override;
  int ReadKey(const ScreenModel& screen) override;
  void Bell() override { ++bells; }
  void Sleep(int ms) override { slept += ms; }
  void Close(const ScreenModel& screen) override;

 private:
  std::deque<int> keys_;
};
