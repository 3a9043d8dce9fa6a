// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/scripted.h"

#include <cstdio>

// Stands in for the screen and keyboard: queued keys are handed out in order, and what the program
// drew is read back from the shared console model. Constructing one resets that model, so earlier
// output is lost.
ScriptedConsole::ScriptedConsole() {
  ConsoleReset();
  ConsoleUse(this);
}

ScriptedConsole::~ScriptedConsole() {
  // Leaves a console installed later in place.
  if (ConsoleCurrent() == this) ConsoleUse(nullptr);
}

void ScriptedConsole::Keys(std::initializer_list<int> keys) {
  // An extended key is one entry: 72 * 256 becomes ExtendedKey + 72.
  for (int key : keys) keys_.push_back(key >= 256 ? ExtendedKey + key / 256 : key);
}

void ScriptedConsole::Type(const std::string& text) {
  for (unsigned char c : text) keys_.push_back(c);
}

std::string ScriptedConsole::Row(int y) { return Text(1, y, ScreenWidth); }

std::string ScriptedConsole::Text(int x, int y, int length) {
  std::string text;
  for (int i = 0; i < length && x + i <= ScreenWidth; ++i) text += static_cast<char>(Char(x + i, y));
  return text;
}

unsigned char ScriptedConsole::Char(int x, int y) { return ConsoleModel().cell[y - 1][x - 1][0]; }
unsigned char ScriptedConsole::Attr(int x, int y) { return ConsoleModel().cell[y - 1][x - 1][1]; }

bool ScriptedConsole::KeyReady(const ScreenModel&) {
  // Never answers false, so a polling loop cannot spin forever.
  if (keys_.empty()) throw ScriptExhausted();
  return true;
}

int ScriptedConsole::ReadKey(const ScreenModel&) {
  if (keys_.empty()) throw ScriptExhausted();
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedConsole::Close(const ScreenModel&) {
  closed = true;
  if (!dumpOnClose) return;
  for (int y = 1; y <= ScreenHeight; ++y) fprintf(stderr, "%02d|%s|\n", y, Row(y).c_str());
  fprintf(stderr, "cursor %d,%d\n", ConsoleModel().curx, ConsoleModel().cury);
}
