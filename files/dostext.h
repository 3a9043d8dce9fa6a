// SPDX-License-Identifier: GPL-2.0-or-later
// DOS text: lines end in CR LF on disk; on reading a CR before a LF is
// dropped and a Ctrl-Z (26) ends the file.
#pragma once

#include <string>

// The byte that ends a DOS text file (Ctrl-Z): nothing after it is text.
constexpr char DosEndOfFile = 26;

// "\n" becomes CR LF.
std::string ToDosText(const std::string& text);
// The text that the bytes of a DOS text file hold: a CR right before a LF is
// dropped, a Ctrl-Z ends the text, every other byte (a lone CR too) is kept.
std::string FromDosText(const std::string& bytes);
