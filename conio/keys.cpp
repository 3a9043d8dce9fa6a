// SPDX-License-Identifier: GPL-2.0-or-later
#include "conio/keys.h"

#include <cstring>

#include "conio/console.h"

namespace {

int Extended(int scan) { return ExtendedKey + scan; }

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// Alt and a key: the scan code of that key, as DOS gives Alt-combinations.
int AltKey(char ch) {
  static const char Top[] = "qwertyuiop[]";   // 0x10-0x1B
  static const char Home[] = "asdfghjkl;'`";  // 0x1E-0x29
  static const char Low[] = "\\zxcvbnm,./";   // 0x2B-0x35
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 'a' - 'A');
  if (ch == 0) return -1;
  if (const char* at = strchr(Top, ch)) return Extended(0x10 + static_cast<int>(at - Top));
  if (const char* at = strchr(Home, ch)) return Extended(0x1E + static_cast<int>(at - Home));
  if (const char* at = strchr(Low, ch)) return Extended(0x2B + static_cast<int>(at - Low));
  if (ch >= '1' && ch <= '9') return Extended(0x78 + ch - '1');
  if (ch == '0') return Extended(0x81);
  if (ch == '-') return Extended(0x82);
  if (ch == '=') return Extended(0x83);
  if (ch == '\r') return Extended(0x1C);
  if (ch == 127 || ch == 8) return Extended(0x0E);
  return -1;
}

// The final letter of a cursor key (Esc [ or Esc O without modifiers).
int CursorKey(char ch) {
  switch (ch) {
    case 'A': return Extended(0x48);
    case 'B': return Extended(0x50);
    case 'C': return Extended(0x4D);
    case 'D': return Extended(0x4B);
    case 'H': return Extended(0x47);
    case 'F': return Extended(0x4F);
    case 'P': case 'Q': case 'R': case 'S': return Extended(0x3B + ch - 'P');
  }
  return -1;
}

// Esc O and a letter: the keypad in application mode, as typed with Num Lock.
int KeypadKey(char ch) {
  if (ch >= 'p' && ch <= 'y') return '0' + (ch - 'p');
  switch (ch) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
  }
  return CursorKey(ch);
}

// Esc [ number ~: the editing keys and the function keys.
int TildeKey(const std::string& number) {
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  int n = std::stoi(number);
  switch (n) {
    case 1: case 7: return Extended(0x47);
    case 2: return Extended(0x52);
    case 3: return Extended(0x53);
    case 4: case 8: return Extended(0x4F);
    case 5: return Extended(0x49);
    case 6: return Extended(0x51);
  }
  if (n >= 11 && n <= 15) return Extended(0x3B + n - 11);
  if (n >= 17 && n <= 21) return Extended(0x40 + n - 17);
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
  if (rest.empty()) return 27;
  if (rest.size() == 1) return AltKey(rest[0]);
  std::string body = rest.substr(1, rest.size() - 2);  // between the introducer and the final
  char final = rest.back();
  if (rest[0] == 'O' && rest.size() == 2) return KeypadKey(final);
  if (rest[0] != '[' || !IsFinal(final)) return -1;
  if (rest.size() == 3 && rest[1] == '[') return final >= 'A' && final <= 'E' ? Extended(0x3B + final - 'A') : -1;
  if ((body.empty() || body == "1") && final != '~') {
    if (final == 'Z') return Extended(0x0F);  // Shift-Tab
    return CursorKey(final);
  }
  return final == '~' ? TildeKey(body) : -1;
}
