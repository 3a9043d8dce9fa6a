// SPDX-License-Identifier: GPL-2.0-or-later
// WAD selection (F3) and the "-file " line of the launches.
#pragma once

#include <cstdint>
#include <string>

int SelectWads();
int AddWads(const int16_t* ListaWads, std::string& String);
