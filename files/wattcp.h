// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "files/rows.h"

// Writes WATTCP.CFG for host row Number. 0, or -1 when it cannot be opened
// (the message is printed and the launch goes on). A row without the six
// words of a host entry (or an index outside the list) leaves the file empty
// and gives -1. A word holding a control character, or a file that cannot be
// written whole, ends the program through Error.
int WriteWATTCP(int Number, const RowList& Lista);
// The same for the six words of a host entry as they stand.
int WriteWattcpWords(const std::vector<std::string>& words);
