// SPDX-License-Identifier: GPL-2.0-or-later
// The 16 DOS colours: the VGA palette and the terminal colours that stand for it.
#pragma once

namespace conio {

// How many colours the terminal has, as the console uses them: none (reverse
// video and bold instead), the 8 ANSI colours (bold for the bright
// foregrounds), the 16 ANSI colours, or the 256 of xterm.
enum class ColourMode { None, Eight, Sixteen, Full };

// The VGA text palette: the 16 DOS colours as red, green, blue.
void VgaColour(int dos, int rgb[3]);

// The nearest of the fixed xterm colours 16-255 (the 6x6x6 cube and the grey
// ramp), which colour themes leave alone, unlike 0-15.
int NearestXterm(const int rgb[3]);

// The terminal's colour number for a DOS colour (0-15) in a mode with colours.
int TerminalColour(int dos, ColourMode mode);

}  // namespace conio
