// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal's escape sequences decoded into DOS keys.
#include "conio/keys.h"

#include <cstring>

#include "conio/conio.h"
#include "conio/console.h"
#include "conio/scancodes.h"

namespace {

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// Alt and a key: the scan code of that key, as DOS gives Alt-combinations.
int AltKey(char ch) {
  static const char Top[] = "qwertyuiop[]";   // from ScanAltQ on
  static const char Home[] = "asdfghjkl;'`";  // from ScanAltA on
  static const char Low[] = "\\zxcvbnm,./";   // from ScanAltBackslash on
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 'a' - 'A');
  if (ch == 0) return -1;
  if (const char* at = strchr(Top, ch)) return Extended(ScanAltQ + static_cast<int>(at - Top));
  if (const char* at = strchr(Home, ch)) return Extended(ScanAltA + static_cast<int>(at - Home));
  if (const char* at = strchr(Low, ch)) return Extended(ScanAltBackslash + static_cast<int>(at - Low));
  if (ch >= '1' && ch <= '9') return Extended(ScanAlt1 + ch - '1');
  if (ch == '0') return Extended(ScanAlt0);
  if (ch == '-') return Extended(ScanAltMinus);
  if (ch == '=') return Extended(ScanAltEquals);
  if (ch == '\r') return Extended(ScanAltEnter);
  if (ch == 127 || ch == 8) return Extended(ScanAltBackspace);
  return -1;
}

// The final letter of a cursor key (Esc [ or Esc O without modifiers).
int CursorKey(char ch) {
  switch (ch) {
    case 'A':
      return Extended(ScanUp);
    case 'B':
      return Extended(ScanDown);
    case 'C':
      return Extended(ScanRight);
    case 'D':
      return Extended(ScanLeft);
    case 'H':
      return Extended(ScanHome);
    case 'F':
      return Extended(ScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Extended(ScanF1 + ch - 'P');
  }
  return -1;
}

// Esc O and a letter: the keypad in application mode, as typed with Num Lock.
int KeypadKey(char ch) {
  if (ch >= 'p' && ch <= 'y') return '0' + (ch - 'p');
  switch (ch) {
    case 'M':
      return KeyEnter;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
  }
  return CursorKey(ch);
}

// Esc [ number ~: the editing keys and the function keys.
int TildeKey(const std::string& number) {
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  int n = std::stoi(number);
  switch (n) {
    case 1:
    case 7:
      return Extended(ScanHome);
    case 2:
      return Extended(ScanIns);
    case 3:
      return Extended(ScanDel);
    case 4:
    case 8:
      return Extended(ScanEnd);
    case 5:
      return Extended(ScanPgUp);
    case 6:
      return Extended(ScanPgDn);
  }
  if (n >= 11 && n <= 15) return Extended(ScanF1 + n - 11);
  if (n >= 17 && n <= 21) return Extended(ScanF6 + n - 17);
  return -1;
}

}  // namespace

bool EscapeSequenceComplete(const std::string& rest) {
  if (rest.empty()) return false;
  if (rest.size() >= 32) return true;  // nothing real is that long
  if (rest[0] == '[') {
    if (rest.size() >= 2 && rest[1] == '[') return rest.size() == 3;  // the Linux console's F1-F5
    return rest.size() >= 2 && IsFinal(rest.back());
  }
  if (rest[0] == 'O') return rest.size() >= 2 && IsFinal(rest.back());
  return true;
}

int KeyOfEscapeSequence(const std::string& rest) {
  if (rest.empty()) return KeyEsc;
  if (rest.size() == 1) return AltKey(rest[0]);
  std::string body = rest.substr(1, rest.size() - 2);  // between the introducer and the final
  char final = rest.back();
  if (rest[0] == 'O' && rest.size() == 2) return KeypadKey(final);
  if (rest[0] != '[' || !IsFinal(final)) return -1;
  if (rest.size() == 3 && rest[1] == '[') return final >= 'A' && final <= 'E' ? Extended(ScanF1 + final - 'A') : -1;
  if ((body.empty() || body == "1") && final != '~') {
    if (final == 'Z') return Extended(ScanShiftTab);
    return CursorKey(final);
  }
  return final == '~' ? TildeKey(body) : -1;
}
