// SPDX-License-Identifier: GPL-2.0-or-later
// What a terminal's escape sequences are as DOS keys. Only Esc alone is Esc:
// a sequence is a key of the keypad or the cursor block, an Alt-combination,
// or nothing DOS has, and never Esc.
#pragma once

#include <string>

// Whether `rest` (the characters after an Esc) is a whole sequence: Esc [
// then parameters and one final character, Esc O then a letter (after any
// modifier digits), or Esc and one character.
bool EscapeSequenceComplete(const std::string& rest);

// The key an Esc followed by `rest` stands for, as the console delivers keys
// (0-255, or ExtendedKey + scan code); -1 for a sequence DOS has no key for.
// The keypad in application mode gives its characters (Enter is 13), Esc [
// and Esc O the cursor and editing keys and F1-F10, Alt and a key the scan
// code DOS gives that combination.
int KeyOfEscapeSequence(const std::string& rest);
