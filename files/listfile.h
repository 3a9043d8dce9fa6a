// KOB.LST readers: the host section and the WAD section.
#pragma once

#include <string>
#include <vector>

#include "window/menu.h"

int LeeDatos(const char* Fichero, RowList& Lista);
int LeeWads(const char* Fichero, RowList& Lista);

// The words of a text: runs of characters other than blank, tab, line feed,
// carriage return, vertical tab and form feed.
std::vector<std::string> SplitWords(const std::string& text);
