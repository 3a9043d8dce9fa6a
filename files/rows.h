// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of a list file's section, as the list picker shows them.
#pragma once

#include <array>
#include <string>

// A list of up to 64 rows; the entries are the rows before the first empty
// one. The list picker takes the same type under the same name.
using RowList = std::array<std::string, 64>;
