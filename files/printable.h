// SPDX-License-Identifier: GPL-2.0-or-later
// The one safe form of a word from outside, for printing it on a terminal.
#pragma once

#include <string>

// How wide a value may be shown in a line, in columns of the terminal, the
// mark that it was cut included.
constexpr int ShownColumns = 80;
// The mark at the end of a value that was cut.
constexpr const char* CutMark = "...";

// The one safe form of a word that came from a file, the command line or
// another program, for printing it on a terminal, which would take control
// characters as commands and turns or hides text for Unicode's format
// characters. In a UTF-8 locale valid UTF-8 that prints is kept as it is;
// each C0 control, DEL, C1 control (U+0080 to U+009F), format character
// (Unicode's category Cf: the bidirectional controls, the zero-width ones
// and the rest), line and paragraph separator, private-use and unassigned
// code point, and each byte of invalid UTF-8 becomes '?'. In any other
// locale every byte outside printable ASCII becomes '?'. A value wider than
// ShownColumns is cut, never inside a character, to end with CutMark within
// them. The first form takes the locale of LC_CTYPE in force.
std::string Printable(const std::string& text);
std::string Printable(const std::string& text, bool utf8);
// The same safe form of kob's own text around values, or of a list of them
// (a message, the arguments a game gets): every character as Printable has
// it, but nothing cut, so that no word of kob's own is lost.
std::string PrintableText(const std::string& text);
