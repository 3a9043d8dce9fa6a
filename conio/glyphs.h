// SPDX-License-Identifier: GPL-2.0-or-later
// Code page 437, the DOS character set: as Unicode, and the stand-ins a terminal can show.
#pragma once

#include <cwchar>

namespace conio {

// Code page 437 as Unicode. 0x00 shows as a blank; 0x01-0x1F and 0x7F are the
// glyphs the DOS screen shows for those bytes.
extern const wchar_t Cp437[256];

// Typed characters beyond ASCII back to code page 437; -1 when it has none.
int Cp437Of(wint_t wch);

// What a cell shows where the locale cannot write the character (a terminal
// that is not UTF-8): the lines become ASCII lines, anything else a '?'.
wchar_t AsciiStandIn(int byte);

// The letter of the terminal's line-drawing set (the VT100 alternate
// character set) that draws a CP437 byte of the same shape, 0 for none. The
// set has single lines only: double lines take the single ones.
char AcsLetter(int byte);

}  // namespace conio
