// SPDX-License-Identifier: GPL-2.0-or-later
// The one safe form of a word from outside, for printing it on a terminal.
#pragma once

#include <string>

// The one safe form of a word that came from a file, the command line or
// another program, for printing it on a terminal, which would take control
// characters as commands. In a UTF-8 locale valid UTF-8 that prints is kept
// as it is; each C0 control, DEL, C1 control (U+0080 to U+009F) and each
// byte of invalid UTF-8 becomes '?'. In any other locale every byte outside
// printable ASCII becomes '?'. The first form takes the locale of LC_CTYPE
// in force.
std::string Printable(const std::string& text);
std::string Printable(const std::string& text, bool utf8);
