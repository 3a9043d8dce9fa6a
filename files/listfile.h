// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.LST readers: the host section and the WAD section.
#pragma once

#include <string>
#include <vector>

#include "files/rows.h"

int LeeDatos(const char* Fichero, RowList& Lista);
int LeeWads(const char* Fichero, RowList& Lista);
// The file names of the WAD section's entries, in list order; none when
// the list cannot be read (nothing ends the program).
std::vector<std::string> WadFileNames(const char* Fichero);

// The longest word a section may hold; a longer one is an error of the list
// file. Words before a section's start word are skipped whatever their length.
constexpr size_t MaxListWord = 255;

// The words of a text: runs of characters other than blank, tab, line feed,
// carriage return, vertical tab and form feed.
std::vector<std::string> SplitWords(const std::string& text);

// Words of KOB.LST that a launch writes into a file. No launch file can carry
// a control character: the program ends through Error with a message naming
// the word (`what`: "Address", "WAD file name" ...) and the file.
void RefuseControlCharacters(const std::string& word, const char* what, const char* file);
// A word for the command line of KOBLAN.BAT: besides control characters, the
// DOS command interpreter redirects at '<' and '>', pipes at '|' and expands
// '%', so such a word would change what the command does.
void RefuseCommandLineWord(const std::string& word, const char* what);
// Whether RefuseCommandLineWord lets the word through.
bool IsCommandLineWord(const std::string& word);
