// SPDX-License-Identifier: GPL-2.0-or-later
// The modal list picker.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// A list of up to 64 rows; the entries are the rows before the first empty one.
using RowList = std::array<std::string, 64>;

// Shows the names in up to four columns and lets the user switch them on and
// off. Writes the indices of the entries left on, ascending, then -1, into
// Destino. NElementos: how many may be switched on (-1 no limit); with
// Memoria 0 the marked entries are shown in yellow and cannot be taken, and
// Esc waits for exactly NElementos choices; otherwise the marked entries start
// on and Esc closes at once. Returns -1 for an empty list (nothing drawn).
// Columns 1 or 2, for rows that say more than a name, sets them in that many
// columns as wide as the window (PickerNameWidth characters of each show);
// the lists of names keep their four.
int MenuWindowSelec(const char* Titulo, const RowList& ListaNombres, int16_t* ListaMascara, int16_t* Destino,
                    int NElementos, int Memoria, int Columns = 4);

// The most entries one column holds: a window no taller than the one of
// four full columns.
constexpr int PickerRowsInOneColumn = 15;
// How many characters of a name show in a picker of that many columns.
int PickerNameWidth(int columns);
