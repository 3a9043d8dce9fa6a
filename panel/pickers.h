// SPDX-License-Identifier: GPL-2.0-or-later
// The pickers of the panel: the WAD files (F3), the computers of a TCP/IP
// game, the notice that gives a launch up, and the game --join takes. Whoever needs a choice is
// handed them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/rows.h"
#include "model/settings.h"

// F3: KOB.LST's WAD section shown by its labels, the marks of the settings
// switched on and off there.
int SelectWads(Settings& settings);

// The user's own computer among the names: its index (-1 for none).
int PickOwnComputer(const RowList& names);
// `others` other computers, the user's own (`own`) shown taken; their
// indices in list order.
std::vector<int> PickOtherComputers(const RowList& names, int others, int own);
// A line in a framed notice until a key is pressed.
void ShowNotice(const std::string& line);

// --join's choice among the games found, a row each, given as its fields
// (host, game, connection, seats), on a frame of the panel's own (its screen
// is gone): the index picked, -1 when Esc came with none on. The only game
// starts switched on, so that one key (Esc) takes it.
int PickJoinGame(const std::vector<std::vector<std::string>>& games);
// The rows as the picker shows them: the fields in columns two blanks
// apart, each row cut to width, the first field giving way first ("alpha
// DOOM 2  IPX  1 of 3").
std::vector<std::string> JoinPickerRows(const std::vector<std::vector<std::string>>& rows, size_t width);
